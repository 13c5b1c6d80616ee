#include "SuperDialog.h"

#include "Exceptions.h"

#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace {

// The prompt of the current call: only one exists at a time. The controls belong to the form.
QDialog* Form = nullptr;
QLabel* PromptLabel = nullptr;
QLabel* RangeLabel = nullptr;
QLineEdit* Edit = nullptr;
QPushButton* OKButton = nullptr;
QPushButton* CancelButton = nullptr;
QWidget* WhiteBand = nullptr;
std::int32_t LowerBound = 0;
std::int32_t UpperBound = 0;
QString CaptionText;
QString PromptText;

constexpr int DialogWidth = 512;

bool AllDigits(const QString& AText)
{
    return std::all_of(AText.begin(), AText.end(), [](QChar AChar) { return AChar >= u'0' && AChar <= u'9'; });
}

// Decimal digits with an optional sign; anything beyond 32 bits is no number.
std::optional<std::int32_t> ToInteger(const QString& AText)
{
    const QByteArray Text = AText.toLatin1();
    const char* First = Text.cbegin();
    const char* const Last = Text.cend();
    if (Text.startsWith('+') && !Text.startsWith("+-"))
        ++First;
    std::int32_t Value = 0;
    const auto [End, Error] = std::from_chars(First, Last, Value);
    if (Error != std::errc() || End != Last)
        return std::nullopt;
    return Value;
}

// Keeps anything but digits from being typed into the edit it watches. Text that is pasted,
// dropped or set arrives by other ways and passes.
class TDigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress) {
            // Keys with Ctrl or Meta are commands such as paste or undo, never typed text.
            const auto* Key = static_cast<QKeyEvent*>(AEvent);
            const QString Typed = Key->text();
            return !(Key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !Typed.isEmpty()
                && Typed.front().isPrint() && !AllDigits(Typed);
        }
        if (AEvent->type() == QEvent::InputMethod)
            return !AllDigits(static_cast<QInputMethodEvent*>(AEvent)->commitString());
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

bool TMultiInputBox::InputInteger(QWidget* AOwner, const QString& ACaption, const QString& APrompt, std::int32_t AMin,
    std::int32_t AMax, std::int32_t& AValue)
{
    LowerBound = AMin;
    UpperBound = AMax;
    CaptionText = ACaption;
    PromptText = APrompt;
    const std::unique_ptr<QDialog> Owned(Form = new QDialog(AOwner));
    BuildDialog();
    Edit->installEventFilter(new TDigitsOnly(Edit));
    Edit->setText(QString::number(AValue));
    // Bound only now, so the untouched initial text is accepted whatever it holds.
    QObject::connect(Edit, &QLineEdit::textChanged, Form, [] { EditChange(Edit); });
    if (Form->exec() != QDialog::Accepted)
        return false;
    const QString Text = Edit->text();
    const std::optional<std::int32_t> Entered = ToInteger(Text);
    if (!Entered)
        throw Exception("'" + Text.toStdString() + "' is not a valid integer value");
    AValue = *Entered;
    return true;
}

// The prompt and the edit lie on a white band; below it, on the dialog's face, OK and Cancel sit
// at the right. The dialog is as high as its controls need and never changes its size.
void TMultiInputBox::BuildDialog()
{
    Form->setWindowTitle(CaptionText);
    Form->setFixedWidth(DialogWidth);
    Form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    const int ClientWidth = Form->width();

    // One line of text at its own size, however wide.
    PromptLabel = new QLabel(PromptText, Form);
    PromptLabel->setTextFormat(Qt::PlainText);
    PromptLabel->move(8, 8);
    PromptLabel->adjustSize();

    // The numbers OK accepts, on the prompt's line at the right: the prompt alone does not say
    // them, and OK greys without a word outside them.
    RangeLabel = new QLabel(QStringLiteral("(%1 to %2)").arg(LowerBound).arg(UpperBound), Form);
    RangeLabel->setObjectName(QStringLiteral("lblRange"));
    RangeLabel->setTextFormat(Qt::PlainText);
    RangeLabel->adjustSize();
    RangeLabel->move(std::max(PromptLabel->x() + PromptLabel->width() + 12, ClientWidth - 8 - RangeLabel->width()),
        PromptLabel->y());

    Edit = new QLineEdit(Form);
    Edit->setGeometry(8, PromptLabel->y() + PromptLabel->height() + 8, ClientWidth - 16, Edit->sizeHint().height());
    Edit->setFocus();

    OKButton = new QPushButton(QStringLiteral("OK"), Form);
    OKButton->setDefault(true);
    QObject::connect(OKButton, &QPushButton::clicked, Form, &QDialog::accept);
    // Escape, like the close box, rejects the dialog as Cancel does.
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Form);
    QObject::connect(CancelButton, &QPushButton::clicked, Form, &QDialog::reject);

    const QSize ButtonSize = OKButton->sizeHint().expandedTo(CancelButton->sizeHint());
    CancelButton->setGeometry(
        QRect(QPoint(ClientWidth - ButtonSize.width() - 8, Edit->y() + Edit->height() + 16), ButtonSize));
    OKButton->setGeometry(QRect(QPoint(CancelButton->x() - ButtonSize.width() - 4, CancelButton->y()), ButtonSize));
    Form->setFixedHeight(OKButton->y() + OKButton->height() + 8);

    WhiteBand = new QWidget(Form);
    QPalette White = WhiteBand->palette();
    White.setColor(QPalette::Window, Qt::white);
    WhiteBand->setPalette(White);
    WhiteBand->setAutoFillBackground(true);
    WhiteBand->setGeometry(0, 0, ClientWidth, OKButton->y() - 8);
    WhiteBand->lower();
}

void TMultiInputBox::EditChange(QObject*)
{
    const std::optional<std::int32_t> Value = ToInteger(Edit->text());
    OKButton->setEnabled(Value && LowerBound <= *Value && *Value <= UpperBound);
}
