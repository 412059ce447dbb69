#pragma once

// The form behind the port dialog: five port texts of the user's core
// settings, the fold of the four secondary ones, the checks and the write.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace bw {

struct ClashConfig;

// mixedPort, port, socksPort, redirPort, tproxyPort: the dialog's order.
inline constexpr int kPortFieldCount = 5;
using PortTexts = std::array<QString, kPortFieldCount>;

// The catalogue key of a field's label ("mixedPort", "port", ...).
QString portFieldKey(int field);

// The one syntax both the check and the write accept: decimal digits with
// blanks around them. Anything else (signs, other notations, digits beyond
// any port) is no number.
std::optional<int> parsePortText(const QString &text);

// The message of the first failing check of `field`, or the empty text when it
// passes. `label` is the field's shown label. Other fields conflict by the
// port they name, not by their text, so "07890" and "7890" conflict.
QString checkPortField(const PortTexts &texts, int field, const QString &label);

// Asks "resetTip" in the common confirm dialog; on a yes installs the default
// ports (mixed 7890, the rest 0), every other setting unchanged. done gets
// whether the reset was made.
void confirmResetCoreSettings(ProviderContainer &container, std::function<void(bool)> done = {});

class PortSettingsForm final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList texts READ texts NOTIFY changed)
    Q_PROPERTY(QStringList errors READ errors NOTIFY changed)
    Q_PROPERTY(bool showExtraPorts READ showExtraPorts WRITE setShowExtraPorts NOTIFY changed)

public:
    // Takes the texts from the current settings once; later changes of the
    // settings do not reach an open form.
    explicit PortSettingsForm(ProviderContainer &container, QObject *parent = nullptr);

    QStringList texts() const;
    QStringList errors() const;
    bool showExtraPorts() const { return m_showExtra; }
    void setShowExtraPorts(bool show);

    // A user edit: from then on the field is checked on every change.
    Q_INVOKABLE void setText(int field, const QString &text);
    // Checks every shown field; when all pass writes the five ports in one
    // update and answers true (the dialog then closes).
    Q_INVOKABLE bool submit();
    // The confirmed reset; `closed` follows a yes.
    Q_INVOKABLE void reset();

signals:
    void changed();
    void closed();

private:
    bool shown(int field) const { return field == 0 || m_showExtra; }
    QString check(int field) const;

    ProviderContainer &m_container;
    PortTexts m_texts;
    std::array<QString, kPortFieldCount> m_errors;
    std::array<bool, kPortFieldCount> m_touched{};
    bool m_showExtra = false;
};

} // namespace bw
