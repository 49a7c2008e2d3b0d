#pragma once

#include "editors/FontPanel.h"
#include "editors/weather/WeatherEditor.h"

#include <QButtonGroup>

#include <array>
#include <memory>
#include <optional>

class QuantityButton;

// The property dialog of a "weathercondition" control: the key (value), the
// location and the weather quantity (param: location, "^^", index), the
// prefix and suffix, the visibility, position and size, the font and the
// day-and-time condition. The preview shows prefix, current value and
// suffix in the chosen font. The value is fetched once per opening, by the
// first refresh with key and location filled in, and again only by "Test"
// and by a refresh that finds another key, location or quantity than the
// value was fetched for: the prefix, suffix and font do not change it.
class W_WeatherCondition : public WeatherEditor
{
    Q_OBJECT

public:
    explicit W_WeatherCondition(QWidget *parent = nullptr);

    static constexpr int QuantityCount = 8;

    QLabel *l_preview = nullptr;
    QLabel *l_name6 = nullptr;
    QLineEdit *tf_control_prefix = nullptr;
    QLabel *l_name7 = nullptr;
    QLineEdit *tf_control_sufix = nullptr;
    // The "Font" page (no arrows beside the size).
    std::unique_ptr<FontPanel> fontPanel;

    // The member of the quantity set with that index (0..7); throws
    // std::out_of_range for any other index.
    QuantityButton *rb_control_selection(int index) const;
    // The index of the first member that is on; -1 when none is.
    int SelectedQuantity() const;
    // Turns the member of that index on; an index outside 0..7 turns member
    // 0 on. The others go off.
    void SelectQuantity(int index);

    void tf_control_prefix_TextChange();
    void tf_control_sufix_TextChange();

    // Save's location refusal: a location that holds the separator, or ends
    // with its first character, could not be split back where it was joined.
    static bool IsStorableLocation(const QString &location);
    // Why Save refused such a location, shown in l_message.
    static QString LocationRefused();
    // The quantity index a stored param carries (its text between the first
    // and the second separator, as the renderer reads it); nothing when that
    // part is missing, not a whole number or outside 0..7.
    static std::optional<int> QuantityOf(const QString &param);

protected:
    void Preview(bool askAgain) override;
    bool AcceptsSave() override;

private:
    void Event_Open();

    // The value last fetched in this opening and what it was fetched for.
    struct Fetched
    {
        QString key;
        QString location;
        int quantity = 0;
        QString value;
    };
    std::optional<Fetched> mFetched;

    std::array<QuantityButton *, QuantityCount> mMembers{};
    QButtonGroup mQuantities;
};
