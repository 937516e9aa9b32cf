#pragma once
// Helpers shared by the loader's tests: scripted answers, files, and cabinets made by gcab.
#include "Prompt.h"
#include "TestHelpers.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

// Answers the loader's questions from a script and records every question asked.
class ScriptedPrompt : public Prompt {
public:
    struct Question {
        Buttons buttons;
        std::string text;
        std::string title;
    };
    explicit ScriptedPrompt(std::deque<Answer> answers = {}) : m_answers(std::move(answers)) {}
    void Push(Answer answer) { m_answers.push_back(answer); }
    Answer Ask(Buttons buttons, const std::string& text, const std::string& title) override
    {
        asked.push_back({buttons, text, title});
        if (onAsk)
            onAsk(asked.back());
        if (m_answers.empty())
            return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
        Answer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    std::vector<Question> asked;
    // Runs when a question is asked, before it is answered.
    std::function<void(const Question&)> onAsk;

private:
    std::deque<Answer> m_answers;
};

bool Exists(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);

// Makes the cabinet `cabPath` with gcab from `members` (name in the cabinet -> source file; a
// name may hold "\\" for a member in a folder).
// Returns gcab's exit code (0 on success); a failure message goes to `error`.
int MakeCab(const std::string& cabPath, const std::vector<std::pair<std::string, std::string>>& members,
            std::string& error);

// Built programs and libraries the tests install.
std::string BuiltFile(const char* which); // "lstub", "lstub_new", "regdemo_old", "regdemo_new", "lchat"

} // namespace lumo::test
