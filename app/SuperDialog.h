// A modal prompt for one whole number within an inclusive range, built in code on every call.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;
class QObject;

class TMultiInputBox {
public:
    TMultiInputBox() = delete;

    // Shows the prompt over AOwner. True when the user closed it with OK: AValue then holds the
    // number entered. False for Cancel, Escape and the close box: AValue is left alone.
    static bool InputInteger(QWidget* AOwner, const QString& ACaption, const QString& APrompt, std::int32_t AMin,
        std::int32_t AMax, std::int32_t& AValue);

private:
    static void BuildDialog();
    static void EditChange(QObject* ASender);
};
