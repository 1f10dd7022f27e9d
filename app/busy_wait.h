#pragma once
// The window's side of a gateway wait: while a step of the gateway runs on a
// worker, the window keeps painting, holds back input to the form, shows a
// busy panel after a moment and, after two seconds, a 취소 button that ends
// the wait as a failure of the call.
#include <QElapsedTimer>
#include <QObject>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace zuvo { class GatewayWait; }

class BusyWait : public QObject {
    Q_OBJECT
public:
    // Registers the form's wait hook with the gateway; the destructor removes it.
    explicit BusyWait(QWidget* form);
    ~BusyWait() override;

    bool busy() const { return depth_ > 0; }
    QFrame* panel() const { return panel_; }
    QPushButton* cancelButton() const { return cancel_; }

    // When the panel appears and when it offers 취소, in milliseconds.
    static constexpr int kShowAfterMs = 300;
    static constexpr int kCancelAfterMs = 2000;

    // Waits on the calling (GUI) thread until `wait` is done.
    void wait(zuvo::GatewayWait& wait);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanel();
    void updatePanel();
    QWidget* form_;
    QFrame* panel_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QElapsedTimer since_;
    int depth_ = 0;
    int hookId_ = 0;
};
