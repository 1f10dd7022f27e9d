#pragma once
#include <QString>
#include <functional>

namespace zuvo::ui {

enum class Icon { None, Information, Warning, Error, Question };
enum Button { Ok = 1, Cancel = 2, Yes = 4, No = 8 };

struct MessageRequest {
    QString text;
    Icon icon = Icon::None;
    int buttons = Ok;              // or-ed Button values
    Button defaultButton = Ok;
};

// Every message box and question of the suite's programs goes through here.
// On screen (in a program whose window installed the box, see
// setMessagePresenter) it is a modal box that stays on top. With
// ZUVO_BATCH=1, or in a program without a window (the command-line tools),
// the text goes to standard error as one line (\r and \n written as
// escapes) and the default button answers.
Button showMessage(const QString& text, Icon icon = Icon::None);
Button ask(const QString& text, int buttons, Button defaultButton, Icon icon = Icon::Question);

// Tests install a handler that records the request and answers it.
using MessageHandler = std::function<Button(const MessageRequest&)>;
void setMessageHandler(MessageHandler handler);
// The window installs the on-screen box here (app/message_box.h), so this
// library and the tools that link it need no widget library.
void setMessagePresenter(MessageHandler presenter);

// While set, every message's text is first passed through `amender`, which
// returns the text to show (the window adds a plain account of a failed
// start to the ending message). An empty function removes it.
using MessageAmender = std::function<QString(const MessageRequest&)>;
void setMessageAmender(MessageAmender amender);

bool batchMode();
// The text as a message box shows it: every \r\n, \r and \n one line break.
QString plainLines(const QString& text);
QString escapedLine(const QString& text);

}  // namespace zuvo::ui
