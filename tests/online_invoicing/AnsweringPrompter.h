#pragma once
// A scripted prompter that answers the questions whose default is 否 (the release of a mark, posting an order whose
// outcome was unknown) as the test says, and every other prompt as the scripted prompter does (Yes, Ok).

#include "Prompter.h"
#include "ScriptedPrompter.h"

class AnsweringPrompter : public ScriptedPrompter {
public:
    // The answer to every question with 否 as its default.
    PromptAnswer defaultNoAnswer = PromptAnswer::Yes;

    PromptAnswer message(const QString &text, PromptIcon icon, const QString &title, PromptButtons buttons,
                         QWidget *parent) override
    {
        const PromptAnswer scripted = ScriptedPrompter::message(text, icon, title, buttons, parent);
        return buttons == PromptButtons::YesNoDefaultNo ? defaultNoAnswer : scripted;
    }
};
