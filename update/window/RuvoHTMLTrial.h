#pragma once

#include <QFont>
#include <QSet>
#include <QString>
#include <QTextOption>
#include <QUrl>

#include <atomic>

class QTextDocument;

// Decides how the notes view shows release notes, on what showing them
// costs rather than on a prediction: off the interface thread, the notes
// are built as a page, laid out at the view's narrowest width and at the
// width it has, and its first and last screenful drawn into a picture, all
// within a budget of the thread's processor time. Notes that do not make it
// are tried as their plain text (RuvoHTMLBounds::PlainText) the same way,
// and where even that text does not make it, the view shows a short line
// saying the notes cannot be shown here.
//
// The view then builds on the interface thread what met the budget, from
// the same markup with the same code, and lays it out in small steps as
// usual, so that what the interface thread spends on any step stays within
// what the trial spent. (The trial's own document is not handed over: what
// the engine caches while it lays a document out belongs to the thread's
// own fonts.)
//
// Building cannot be cut short once it has begun; RuvoHTMLBounds keeps it
// short. Laying out is tried a line at a time, so that a trial over its
// budget, or one its view no longer wants, ends within a moment.
class RuvoHTMLTrial
{
public:
    // Processor time a trial of the page, and one of the text, may take.
    static constexpr double BudgetMs = 200;

    enum class Outcome { Page, Text, Notice };

    // What the view lays the notes out with.
    struct Settings
    {
        QFont font;
        QString styleSheet;
        QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
        int narrowestWidth = 0; // pixels of the view's viewport
        int width = 0;
        int height = 0;
    };

    struct Result
    {
        Outcome outcome = Outcome::Notice;
        QString text;              // Text: what is shown instead of the page
        QSet<QUrl> newWindowLinks; // Page: the links that carry a target
        bool cancelled = false;
    };

    // Tries the notes; runs on the calling thread. A set cancel flag ends
    // the trial within a moment, cancelled.
    static Result Run(const QString &html, const Settings &settings, const std::atomic_bool &cancel);

    // Whether the document, built, is laid out and drawn as the view does it
    // within budgetMs of the calling thread's processor time.
    static bool LaysOutWithin(QTextDocument &document, const Settings &settings, double budgetMs,
                              const std::atomic_bool &cancel);

    // Tests: another budget for both trials (0: BudgetMs).
    static void SetBudgetForTests(double ms);
};
