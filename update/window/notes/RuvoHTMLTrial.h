#pragma once

#include <QString>
#include <QStringList>
#include <QTextOption>

#include <atomic>
#include <functional>

// Decides how the notes view shows release notes, on what showing them
// costs rather than on a prediction. Off the interface thread, the notes
// are written out again as markup of the view's own (RuvoHTMLSanitizer),
// built as a page, laid out by the document's own layout at the view's
// width and at its narrowest, and their first and last screenful drawn into
// a picture: what the interface thread will do with them, in the same
// order, through the same calls. Notes that do not make it are tried the
// same way as their plain text (RuvoHTMLPlainText), and where even
// that text does not make it, the view shows a short line saying the notes
// cannot be shown here.
//
// Two budgets of the thread's processor time decide: one for the whole
// trial, and one for each piece the interface thread will do at once and
// cannot interrupt: building the page, laying out what the layout lays out
// in one go (a run of blocks, a table with all it holds), drawing a
// screenful. The view then builds on the interface thread what met them,
// from the markup the trial read, and lays it out in small steps as usual.
// (The trial's own document is not handed over: what the engine caches
// while it lays a document out belongs to the thread's own fonts.)
//
// A trial is given plain values only (the font's description, the style
// sheet's text, widths) and makes its own fonts and documents. A set cancel
// flag ends it within a moment: reading the notes and their text stops
// where it is; each layout, at the view's width and at its narrowest, is
// first shaped a line at a time, which stops between any two lines, and
// the layout itself stops between two of its pieces, each of which it
// starts only once its lines were shaped within a piece's budget.
class RuvoHTMLTrial
{
public:
    // Processor time a trial of the page, and one of the text, may take.
    static constexpr double BudgetMs = 200;
    // Processor time any one piece may take.
    static constexpr double StepBudgetMs = 100;

    enum class Outcome { Page, Text, Notice };

    // Where a trial is, for tests.
    enum class Step { Reading, Building, Shaping, LayingOut, Drawing };

    // What the view lays the notes out with.
    struct Settings
    {
        QString font; // QFont::toString() of the view's font
        QString styleSheet;
        QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
        int narrowestWidth = 0; // pixels of the view's viewport
        int width = 0;
        int height = 0;
    };

    struct Result
    {
        Outcome outcome = Outcome::Notice;
        QString markup;             // Page: what the page is built from
        QStringList newWindowLinks; // Page: the addresses of links that open a new window
        QString text;               // Text: what is shown instead of the page
        bool cancelled = false;
    };

    // Tries the notes; runs on the calling thread. A set cancel flag ends
    // the trial within a moment, cancelled.
    static Result Run(const QString &html, const Settings &settings, const std::atomic_bool &cancel);

    // Tests: another budget for both trials, the budget of a piece in
    // proportion (0: BudgetMs); a function called on the trial's thread as
    // it comes to each step, with the width it shapes or lays out at
    // (Shaping, LayingOut; 0 otherwise; set it while no trial runs); the
    // trials that run now, and
    // the most that have run at once since the last reset.
    static void SetBudgetForTests(double ms);
    static void SetStepHookForTests(std::function<void(Step step, int width)> hook);
    static int RunningForTests();
    static int MostAtOnceForTests();
    static void ResetMostAtOnceForTests();
};
