#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The version panel on the left strip of the sign-in window and of the
// project list: a welcome text, the version text and the release stage word.
class WC_Logo : public QWidget
{
    Q_OBJECT

public:
    explicit WC_Logo(QWidget *parent = nullptr);

    // "Vesrion 1.0.2.0": major, minor, third and non-release numbers.
    static QString VersionText(int major, int minor, int bug, int nonRelease);
    // The stage word of a stage code; any other code keeps the current text.
    static QString StageText(int stageCode, const QString &current);

    // Writes the version and stage labels from the application's numbers.
    void Event_Open();

    QLabel *Label1 = nullptr;
    QLabel *L_Version = nullptr;
    QLabel *L_VersionStage = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
