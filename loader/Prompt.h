#pragma once
// The questions the loader and the updater ask their user. The program answers them through message boxes; tests
// answer them through a scripted implementation, so that every branch can be driven.
#include <string>

class QWidget;

namespace lumo {

class Prompt {
public:
    enum class Buttons { YesNo, RetryCancel, OkCancel, Ok };
    enum class Answer { Yes, No, Retry, Cancel, Ok };

    virtual ~Prompt() = default;
    // Texts are in the system's code page; an empty title means the program's default title.
    virtual Answer Ask(Buttons buttons, const std::string& text, const std::string& title) = 0;
};

// Modal QMessageBox over `parent` (may be null): a question for Yes/No, a warning otherwise.
class MessageBoxPrompt : public Prompt {
public:
    explicit MessageBoxPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    Answer Ask(Buttons buttons, const std::string& text, const std::string& title) override;

private:
    QWidget* m_parent;
};

} // namespace lumo
