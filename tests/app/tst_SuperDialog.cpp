// The numeric prompt is driven as a user would: keys typed into the real dialog while it runs
// modally, then OK, Enter, Cancel, Escape or the close box.
#include "SuperDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr std::int32_t Lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Highest = std::numeric_limits<std::int32_t>::max();

// Borrowed pointers into a running dialog, valid only while it exists; one that was not found
// stays null.
struct TPrompt {
    QDialog* Dialog = nullptr;
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
    QWidget* Band = nullptr;
};

TPrompt Controls(QDialog* ADialog)
{
    TPrompt Result;
    Result.Dialog = ADialog;
    // The dialog has a second label, lblRange. This takes the first one found, and the layout test
    // relies on that being the prompt.
    Result.Label = ADialog->findChild<QLabel*>();
    Result.Edit = ADialog->findChild<QLineEdit*>();
    // The conditional picks the field to assign, so a button with any text other than OK lands in
    // Cancel.
    for (QPushButton* Button : ADialog->findChildren<QPushButton*>())
        (Button->text() == QLatin1String("OK") ? Result.OK : Result.Cancel) = Button;
    // Labels, edits and buttons are widgets too. Comparing the exact meta-object leaves the plain
    // QWidget, which is the white band.
    for (QWidget* Child : ADialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (Child->metaObject() == &QWidget::staticMetaObject)
            Result.Band = Child;
    return Result;
}

// The defaults let a test name just what it varies: {min, max, 50} keeps the caption "Circle" and
// the prompt "Radius:".
struct TCall {
    std::int32_t Min = 10;
    std::int32_t Max = 100;
    std::int32_t Initial = 50;
    QString Caption = QStringLiteral("Circle");
    QString Prompt = QStringLiteral("Radius:");
};

// Dialog is a QPointer because the prompt may be destroyed before the test looks at it; the
// pointer then turns null and does not dangle.
struct TOutcome {
    bool Result = false;
    std::int32_t Value = 0;
    bool ClosedByUser = false; // false when the test had to close a prompt left open
    QPointer<QDialog> Dialog;  // null once the prompt is gone
};

// Runs one prompt over AOwner and lets AUser act on it once it is up.
TOutcome Ask(QWidget* AOwner, const TCall& ACall, const std::function<void(const TPrompt&)>& AUser)
{
    TOutcome Outcome;
    // InputInteger blocks until its dialog closes, so the user's part is queued first and runs
    // inside the dialog's own event loop. Capturing locals by reference works because Ask is still
    // waiting in that call.
    QTimer::singleShot(0, [&] {
        Outcome.Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!Outcome.Dialog)
            return;
        // A failed QCOMPARE or QVERIFY in AUser returns from that lambda alone, so control comes
        // back here and the dialog can still be closed.
        AUser(Controls(Outcome.Dialog));
        Outcome.ClosedByUser = Outcome.Dialog && !Outcome.Dialog->isVisible();
        // A prompt left open would keep InputInteger from returning and hang the test, so it is
        // rejected here; ClosedByUser stays false and the test's own check reports it.
        if (!Outcome.ClosedByUser)
            Outcome.Dialog->reject();
    });
    // The value goes in as the initial number and comes out as the answer, so after a cancelled
    // prompt it shows whether the call left it alone.
    Outcome.Value = ACall.Initial;
    Outcome.Result = TMultiInputBox::InputInteger(
        AOwner, ACall.Caption, ACall.Prompt, ACall.Min, ACall.Max, Outcome.Value);
    return Outcome;
}

void Retype(QLineEdit* AEdit, const QString& AKeys)
{
    // Selecting the whole text and deleting it first means that empty keys leave an empty edit.
    // The keys then arrive one at a time, so the edit can refuse single characters.
    QTest::keyClick(AEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(AEdit, Qt::Key_Backspace);
    QTest::keyClicks(AEdit, AKeys);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and _data. init and cleanup surround each row, so no row sees the previous one's window.
class TSuperDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void TypingEnablesOKOnlyInRange_data();
    void TypingEnablesOKOnlyInRange();
    void UntouchedTextIsAccepted_data();
    void UntouchedTextIsAccepted();
    void PastedTextIsJudged_data();
    void PastedTextIsJudged();
    void OtherWaysOutLeaveValueAlone_data();
    void OtherWaysOutLeaveValueAlone();
    void LaysOutOnDefaultMetrics_data();
    void LaysOutOnDefaultMetrics();
    void TwoCallsBuildTwoDialogs();

private:
    std::unique_ptr<QWidget> FOwner;
};

void TSuperDialogTest::init()
{
    FOwner = std::make_unique<QWidget>();
    FOwner->resize(800, 600);
    FOwner->show();
    // The prompt is opened over a window that is really on screen; if that fails, the row stops
    // here.
    QVERIFY(QTest::qWaitForWindowExposed(FOwner.get()));
}

void TSuperDialogTest::cleanup()
{
    // Destroying the owner also destroys any dialog still parented to it.
    FOwner.reset();
}

void TSuperDialogTest::TypingEnablesOKOnlyInRange_data()
{
    QTest::addColumn<std::int32_t>("min");
    QTest::addColumn<std::int32_t>("max");
    QTest::addColumn<QString>("keys");
    // What the edit holds after the keys, which differs from them where it refuses characters.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("accepted");

    // Both bounds belong to the range: 10 and 100 pass, 9 and 101 do not.
    QTest::newRow("lower bound") << 10 << 100 << "10"
                                 << "10" << true;
    QTest::newRow("upper bound") << 10 << 100 << "100"
                                 << "100" << true;
    QTest::newRow("below") << 10 << 100 << "9"
                           << "9" << false;
    QTest::newRow("above") << 10 << 100 << "101"
                           << "101" << false;
    QTest::newRow("empty") << 10 << 100 << ""
                           << "" << false;
    // The number is judged by its value, 42, while the text keeps its zeros.
    QTest::newRow("leading zeros") << 10 << 100 << "0042"
                                   << "0042" << true;
    // A typed minus never reaches the text, even though the range allows negative numbers; the 20
    // that remains is in range. Pasting is different, see PastedTextIsJudged.
    QTest::newRow("minus refused") << -50 << 50 << "-20"
                                   << "20" << true;
    QTest::newRow("letters and blanks refused") << 10 << 100 << "4x 2"
                                                << "42" << true;
    QTest::newRow("largest 32-bit") << Lowest << Highest << "2147483647"
                                    << "2147483647" << true;
    // One more than the largest 32-bit number. The edit takes the digits, but the value must not
    // wrap round to -2147483648, which would lie in this range.
    QTest::newRow("beyond 32 bits") << Lowest << Highest << "2147483648"
                                    << "2147483648" << false;
    QTest::newRow("eleven nines") << Lowest << Highest << "99999999999"
                                  << "99999999999" << false;
}

// Enter presses OK when it is enabled and does nothing otherwise; then Escape leaves.
void TSuperDialogTest::TypingEnablesOKOnlyInRange()
{
    QFETCH(std::int32_t, min);
    QFETCH(std::int32_t, max);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(bool, accepted);

    // The initial 50 lies within the range of every row, so a refusal comes from the typed text
    // alone.
    const TOutcome Outcome = Ask(FOwner.get(), {min, max, 50}, [&](const TPrompt& APrompt) {
        Retype(APrompt.Edit, keys);
        QCOMPARE(APrompt.Edit->text(), shown);
        QCOMPARE(APrompt.OK->isEnabled(), accepted);
        QTest::keyClick(APrompt.Edit, Qt::Key_Return);
        // The dialog can still be asked after Enter, because this runs inside its event loop and
        // InputInteger has not returned yet.
        QCOMPARE(APrompt.Dialog->isVisible(), !accepted);
        if (!accepted)
            QTest::keyClick(APrompt.Edit, Qt::Key_Escape);
    });
    QVERIFY(Outcome.ClosedByUser);
    QCOMPARE(Outcome.Result, accepted);
    // The expected number is read from the shown text, so "0042" must give 42; a refused row must
    // still have the initial 50.
    QCOMPARE(Outcome.Value, accepted ? shown.toInt() : 50);
}

void TSuperDialogTest::UntouchedTextIsAccepted_data()
{
    QTest::addColumn<std::int32_t>("initial");
    QTest::addColumn<QString>("shown");

    QTest::newRow("inside") << 50 << "50";
    // The range is 10 to 100, so these rows show that the initial number is not held to it until
    // the user changes the text.
    QTest::newRow("below the range") << 3 << "3";
    QTest::newRow("negative") << -7 << "-7";
    QTest::newRow("lowest 32-bit") << Lowest << "-2147483648";
}

void TSuperDialogTest::UntouchedTextIsAccepted()
{
    QFETCH(std::int32_t, initial);
    QFETCH(QString, shown);

    const TOutcome Outcome = Ask(FOwner.get(), {10, 100, initial}, [&](const TPrompt& APrompt) {
        QCOMPARE(APrompt.Edit->text(), shown);
        // OK is on even for 3 or -7, which typing could not reach.
        QVERIFY(APrompt.OK->isEnabled());
        // The edit has the focus from the start, so a user can type without clicking first.
        QCOMPARE(APrompt.Dialog->focusWidget(), APrompt.Edit);
        QTest::mouseClick(APrompt.OK, Qt::LeftButton);
    });
    QVERIFY(Outcome.ClosedByUser);
    QVERIFY(Outcome.Result);
    // The initial number comes back unchanged: 3 stays 3 and is not raised to the lower bound of
    // 10.
    QCOMPARE(Outcome.Value, initial);
}

void TSuperDialogTest::PastedTextIsJudged_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("accepted");

    // The range is -50 to 50.
    QTest::newRow("letters") << "abc" << false;
    // The whole text must be a number; the leading 12 alone would be in range.
    QTest::newRow("digits then letters") << "12abc" << false;
    // Pasting brings in the minus that typing cannot.
    QTest::newRow("negative") << "-20" << true;
    QTest::newRow("plus sign") << "+30" << true;
    QTest::newRow("two signs") << "+-3" << false;
    QTest::newRow("lone minus") << "-" << false;
    QTest::newRow("leading blank") << " 30" << false;
    QTest::newRow("hexadecimal") << "0x1F" << false;
    QTest::newRow("eleven nines") << "99999999999" << false;
}

void TSuperDialogTest::PastedTextIsJudged()
{
    QFETCH(QString, pasted);
    QFETCH(bool, accepted);

    QApplication::clipboard()->setText(pasted);
    const TOutcome Outcome = Ask(FOwner.get(), {-50, 50, 0}, [&](const TPrompt& APrompt) {
        // The text is selected first so that the paste replaces the initial 0 and is not added to
        // it.
        QTest::keyClick(APrompt.Edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(APrompt.Edit, Qt::Key_V, Qt::ControlModifier);
        // Pasted text enters unfiltered, so the state of OK is what keeps a bad text from being
        // accepted.
        QCOMPARE(APrompt.Edit->text(), pasted);
        QCOMPARE(APrompt.OK->isEnabled(), accepted);
        // Pressed for refused texts too: if Enter accepted one, Result would be true and the
        // comparison after the prompt would fail.
        QTest::keyClick(APrompt.Edit, Qt::Key_Return);
        if (!accepted)
            APrompt.Cancel->click();
    });
    QVERIFY(Outcome.ClosedByUser);
    QCOMPARE(Outcome.Result, accepted);
    // "+30" must come back as 30 and "-20" as -20; a refused text leaves the initial 0.
    QCOMPARE(Outcome.Value, accepted ? pasted.toInt() : 0);
}

void TSuperDialogTest::OtherWaysOutLeaveValueAlone_data()
{
    QTest::addColumn<std::function<void(const TPrompt&)>>("leave");

    // The lambdas are wrapped in std::function because a row's value must have exactly the type of
    // its column; a bare lambda has a type of its own.
    QTest::newRow("Cancel") << std::function(
        [](const TPrompt& APrompt) { QTest::mouseClick(APrompt.Cancel, Qt::LeftButton); });
    QTest::newRow("Escape") << std::function(
        [](const TPrompt& APrompt) { QTest::keyClick(APrompt.Edit, Qt::Key_Escape); });
    QTest::newRow("close box") << std::function([](const TPrompt& APrompt) { APrompt.Dialog->close(); });
}

void TSuperDialogTest::OtherWaysOutLeaveValueAlone()
{
    QFETCH(std::function<void(const TPrompt&)>, leave);

    const TOutcome Outcome = Ask(FOwner.get(), {10, 100, 50}, [&](const TPrompt& APrompt) {
        // A different and valid number is typed first. Had one of these ways out accepted it, the
        // result would be 20 and not 50.
        Retype(APrompt.Edit, QStringLiteral("20"));
        QVERIFY(APrompt.OK->isEnabled());
        leave(APrompt);
    });
    QVERIFY(Outcome.ClosedByUser);
    QVERIFY(!Outcome.Result);
    QCOMPARE(Outcome.Value, 50);
    // The prompt must be destroyed and not merely hidden, and the owner must not keep a dialog as
    // its child.
    QVERIFY(!Outcome.Dialog);
    QVERIFY(FOwner->findChildren<QDialog*>().isEmpty());
}

void TSuperDialogTest::LaysOutOnDefaultMetrics_data()
{
    QTest::addColumn<QString>("prompt");

    QTest::newRow("short prompt") << "Radius:";
    QTest::newRow("prompt wider than the dialog")
        << QStringLiteral("Number of random points to scatter over the whole image, ").repeated(4);
}

// Label and edit on a white band, the buttons on the face below it, 8 pixels from every edge.
void TSuperDialogTest::LaysOutOnDefaultMetrics()
{
    QFETCH(QString, prompt);

    TCall Call;
    Call.Prompt = prompt;
    // The outcome is not used: the checks run while the dialog is up, and Escape at the end closes
    // it.
    Ask(FOwner.get(), Call, [&](const TPrompt& APrompt) {
        const QRect Label = APrompt.Label->geometry();
        const QRect Edit = APrompt.Edit->geometry();
        const QRect OK = APrompt.OK->geometry();
        const QRect Cancel = APrompt.Cancel->geometry();

        QCOMPARE(APrompt.Dialog->windowTitle(), QStringLiteral("Circle"));
        QCOMPARE(APrompt.Label->text(), prompt);
        QCOMPARE(Label.topLeft(), QPoint(8, 8));
        QCOMPARE(Label.size(), APrompt.Label->sizeHint());
        QCOMPARE(Label.height(), APrompt.Label->fontMetrics().height());
        // The edit spans the dialog's 512 pixels less 8 on either side, so it is 496 wide. Under a
        // label 16 high it would start at 8 + 16 + 8 = 32.
        QCOMPARE(Edit, QRect(8, 8 + Label.height() + 8, 512 - 16, APrompt.Edit->sizeHint().height()));
        QCOMPARE(Cancel.top(), Edit.top() + Edit.height() + 16);
        // Left plus width is used because QRect::right() gives the last pixel inside, one less
        // than the edge; Cancel's edge must be at 504.
        QCOMPARE(Cancel.left() + Cancel.width(), 512 - 8);
        QCOMPARE(OK.top(), Cancel.top());
        QCOMPARE(OK.left() + OK.width(), Cancel.left() - 4);
        QCOMPARE(OK.size(), Cancel.size());
        QCOMPARE(APrompt.Dialog->size(), QSize(512, OK.top() + OK.height() + 8));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(APrompt.Dialog->minimumSize(), APrompt.Dialog->maximumSize());
        QCOMPARE(APrompt.Band->geometry(), QRect(0, 0, 512, OK.top() - 8));
        // The point lies 4 pixels inside the label; finding the label there shows that the band
        // does not cover it.
        QCOMPARE(APrompt.Dialog->childAt(QPoint(12, 12)), APrompt.Label);
        // The range OK accepts stands beside the prompt, on its line.
        auto* Range = APrompt.Dialog->findChild<QLabel*>(QStringLiteral("lblRange"));
        QVERIFY(Range);
        QCOMPARE(Range->text(), QStringLiteral("(10 to 100)"));
        QCOMPARE(Range->y(), Label.y());
        QVERIFY(Range->x() > Label.right());
        // For a short prompt the range sits at the right margin, with its last pixel at 503. A
        // prompt that reaches the middle is exempt, and there the range need only stand to its
        // right.
        if (Label.right() < 512 / 2)
            QCOMPARE(Range->geometry().right(), 512 - 8 - 1);
        QCOMPARE(APrompt.Dialog->childAt(Edit.center()), APrompt.Edit);

        // The band is white behind the prompt and ends 8 pixels above the buttons.
        const QImage Shot = APrompt.Dialog->grab().toImage();
        QCOMPARE(QColor(Shot.pixel(2, 2)), QColor(Qt::white));
        // With OK at 80 the band would cover rows 0 to 71, so row 71 is still white and row 72
        // already has the window's colour.
        QCOMPARE(QColor(Shot.pixel(2, OK.top() - 9)), QColor(Qt::white));
        QCOMPARE(QColor(Shot.pixel(2, OK.top() - 8)), APrompt.Dialog->palette().color(QPalette::Window));
        QTest::keyClick(APrompt.Edit, Qt::Key_Escape);
    });
}

// The second prompt shows its own caption, prompt and bounds; the first one is gone.
void TSuperDialogTest::TwoCallsBuildTwoDialogs()
{
    const TOutcome First = Ask(
        FOwner.get(), {1, 10, 5, QStringLiteral("Circle"), QStringLiteral("Radius:")}, [](const TPrompt& APrompt) {
            Retype(APrompt.Edit, QStringLiteral("7"));
            QTest::keyClick(APrompt.Edit, Qt::Key_Return);
        });
    QVERIFY(First.Result);
    QCOMPARE(First.Value, 7);
    // Checked before the second prompt opens, so what that one shows cannot come from a dialog
    // that was kept.
    QVERIFY(!First.Dialog);

    const TOutcome Second = Ask(
        FOwner.get(), {100, 200, 150, QStringLiteral("Size"), QStringLiteral("Width:")}, [](const TPrompt& APrompt) {
            QCOMPARE(APrompt.Dialog->windowTitle(), QStringLiteral("Size"));
            QCOMPARE(APrompt.Label->text(), QStringLiteral("Width:"));
            QCOMPARE(APrompt.Edit->text(), QStringLiteral("150"));
            // 7 was accepted by the first prompt's range of 1 to 10; refusing it here proves that
            // the bounds are the second call's own.
            Retype(APrompt.Edit, QStringLiteral("7"));
            QVERIFY(!APrompt.OK->isEnabled());
            Retype(APrompt.Edit, QStringLiteral("175"));
            QTest::keyClick(APrompt.Edit, Qt::Key_Return);
        });
    QVERIFY(Second.ClosedByUser);
    QVERIFY(Second.Result);
    QCOMPARE(Second.Value, 175);
}

// Supplies a main() with a QApplication, which widgets need. The moc output is included below it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TSuperDialogTest)
#include "tst_SuperDialog.moc"
