// Answers the main window's dialogs in place of a user and remembers what was asked.
#pragma once

#include "mainWin.h"

#include <QDialog>
#include <QMessageBox>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class TDialogFake final : public TDialogService {
public:
    struct TBox {
        QString Title;
        QString Text;
        QString InformativeText;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButtons Buttons;
    };
    struct TPrompt {
        QString Caption;
        QString Prompt;
        std::int32_t Min;
        std::int32_t Max;
        std::int32_t Initial;
    };
    using TAnswer = std::function<int(QDialog&)>;

    int Executions = 0;
    std::vector<TBox> Boxes;
    std::vector<TPrompt> Prompts;
    // Answers for the next dialogs, in order; without one a message box answers with its first
    // button and any other dialog is cancelled.
    std::deque<TAnswer> Answers;
    // Answers for the next numeric prompts: a number is accepted, nullopt cancels.
    std::deque<std::optional<std::int32_t>> Inputs;

    int Execute(QDialog& ADialog) override
    {
        ++Executions;
        auto* Box = qobject_cast<QMessageBox*>(&ADialog);
        if (Box)
            Boxes.push_back(
                {Box->windowTitle(), Box->text(), Box->informativeText(), Box->icon(), Box->standardButtons()});
        if (!Answers.empty()) {
            const TAnswer Answer = Answers.front();
            Answers.pop_front();
            return Answer(ADialog);
        }
        return Box ? Box->standardButton(Box->buttons().value(0)) : int(QDialog::Rejected);
    }

    bool InputInteger(QWidget*, const QString& ACaption, const QString& APrompt, std::int32_t AMin, std::int32_t AMax,
        std::int32_t& AValue) override
    {
        Prompts.push_back({ACaption, APrompt, AMin, AMax, AValue});
        const std::optional<std::int32_t> Input = Inputs.empty() ? std::nullopt : Inputs.front();
        if (!Inputs.empty())
            Inputs.pop_front();
        if (Input)
            AValue = *Input;
        return Input.has_value();
    }
};
