/*
 * Waits on the GUI thread through a nested event loop for each gateway wait handed to the hook
 * that the constructor registers. depth_ counts nested waits. The first entry resets the panel,
 * filters application input and sets a busy cursor, and the last exit undoes all three. A 100 ms
 * timer and each wake call updatePanel. It centres the panel once the elapsed time passes the show
 * threshold and adds the cancel button past the cancel threshold.
 */
#include "app/busy_wait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gateway/gateway_wait.h"

// Parenting to the form ties this object's life to the form's.
BusyWait::BusyWait(QWidget* form) : QObject(form), form_(form) {
    panel_ = new QFrame(form);
    panel_->setObjectName(QStringLiteral("busyPanel"));
    panel_->setFrameShape(QFrame::Box);
    panel_->setAutoFillBackground(true);
    auto* v = new QVBoxLayout(panel_);
    text_ = new QLabel(QStringLiteral("서버의 응답을 기다리는 중입니다..."), panel_);
    text_->setObjectName(QStringLiteral("busyText"));
    auto* bar = new QProgressBar(panel_);
    bar->setObjectName(QStringLiteral("busyBar"));
    bar->setRange(0, 0);  // moving without a known end
    bar->setTextVisible(false);
    cancel_ = new QPushButton(QStringLiteral("취소"), panel_);
    cancel_->setObjectName(QStringLiteral("btnBusyCancel"));
    auto* h = new QHBoxLayout;
    h->addWidget(bar, 1);
    h->addWidget(cancel_);
    v->addWidget(text_);
    v->addLayout(h);
    panel_->hide();
    // The button is disabled after one click so cancel is asked only once. The next outermost wait
    // enables it again.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        text_->setText(QStringLiteral("대기를 취소하는 중입니다..."));
        zuvo::cancelGatewayWait();
    });
    // The returned id lets the destructor remove exactly this registration.
    hookId_ = zuvo::addWaitHook([this](zuvo::GatewayWait& w) { wait(w); });
}

BusyWait::~BusyWait() { zuvo::removeWaitHook(hookId_); }

void BusyWait::placePanel() {
    panel_->adjustSize();
    // The panel is at least 360 pixels wide, with its height taken from the size hint.
    const QSize s = panel_->sizeHint().expandedTo(QSize(360, 0));
    panel_->resize(s);
    panel_->move((form_->width() - s.width()) / 2, (form_->height() - s.height()) / 2);
    panel_->raise();
}

void BusyWait::updatePanel() {
    // Outside any wait this does nothing, so a late timer tick changes no widget.
    if (depth_ == 0) return;
    // A gateway call waits in several steps (a reconnect loop in many): the
    // panel counts from the start of the call.
    const qint64 callMs = zuvo::gatewayCallElapsedMs();
    // A negative call time means none is known, so the time since the outermost wait began is
    // used. For example, a call that started 250 ms earlier shows the panel 50 ms into this step.
    const qint64 ms = callMs >= 0 ? callMs : since_.elapsed();
    if (ms >= kShowAfterMs && !panel_->isVisible()) {
        placePanel();
        panel_->show();
    }
    // Showing the button changes the panel's size hint, so the panel is sized and centred again.
    if (ms >= kCancelAfterMs && !cancel_->isVisible()) {
        cancel_->setVisible(true);
        placePanel();
    }
}

void BusyWait::wait(zuvo::GatewayWait& w) {
    QEventLoop loop;
    // The quit is queued, so a wake posted before exec starts still ends the loop once it runs.
    // The while loop rechecks done after each pass.
    w.setWake([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    // Post-increment means only the outermost wait does this setup.
    if (depth_++ == 0) {
        since_.start();
        cancel_->setVisible(false);
        cancel_->setEnabled(true);
        text_->setText(QStringLiteral("서버의 응답을 기다리는 중입니다..."));
        // Installed on the application, so every object's input passes through eventFilter.
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    QTimer tick;
    tick.setInterval(100);
    // The timer keeps the panel advancing while no wake arrives.
    connect(&tick, &QTimer::timeout, this, [this] { updatePanel(); });
    tick.start();
    while (!w.done()) {
        updatePanel();
        loop.exec();
    }
    tick.stop();
    // Clears the wake so a later call cannot reach this local loop after it is gone.
    w.setWake({});
    // Only the outermost exit restores the cursor, matching the single override set at entry.
    if (--depth_ == 0) {
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(this);
        panel_->hide();
    }
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::InputMethod: {
        // Input to the form waits for the gateway; the busy panel takes its own.
        // A shortcut goes to its action or shortcut object: its parent is the widget.
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w && watched) w = qobject_cast<QWidget*>(watched->parent());
        // Input to any widget of the form's window is swallowed, except the panel and its
        // children, so 취소 stays usable. Other windows are not affected.
        if (w && w->window() == form_ && w != panel_ && !panel_->isAncestorOf(w)) return true;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
