/*
 * Shows a Prompt question as a modal QMessageBox. The texts are converted from the system code
 * page to UTF-8, the button set and its default come from Buttons, and the pressed standard button
 * is mapped back to an Answer.
 */
#include "Prompt.h"

#include "CodePage.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace lumo {

Prompt::Answer MessageBoxPrompt::Ask(Buttons buttons, const std::string& text, const std::string& title)
{
    // An empty title falls back to the application name.
    QString caption = title.empty() ? QCoreApplication::applicationName()
                                    : QString::fromStdString(AnsiToUtf8(title));
    // Line breaks are CR LF in the system's texts; a message box wants LF alone.
    QString message = QString::fromStdString(AnsiToUtf8(text)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(buttons == Buttons::YesNo ? QMessageBox::Question : QMessageBox::Warning, caption, message,
                    QMessageBox::NoButton, m_parent);
    switch (buttons) {
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    box.setObjectName(QStringLiteral("LoaderPrompt"));
    int chosen = box.exec();
    switch (chosen) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::No: return Answer::No;
    // Any other result, such as closing the box with Escape or its title-bar button, counts as the
    // refusing choice: No for Yes/No, Ok for a lone Ok, and Cancel otherwise.
    default: return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
}

} // namespace lumo
