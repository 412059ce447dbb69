#pragma once

// The install-location gate: while the app runs from a disk image or a
// temporary location it keeps TUN off and shows a card asking the user to
// move the app. The location probe and the relocation flow belong to the
// shell; this is the state they and the card share.

#include "models/records/enums_shell.h"

#include <QObject>

#include <optional>

namespace bw {

class InstallGate final : public QObject
{
    Q_OBJECT

public:
    explicit InstallGate(QObject *parent = nullptr) : QObject(parent) {}

    bool isCardDismissed() const { return m_cardDismissed; }
    InstallGatePhase movePhase() const { return m_movePhase; }
    // None until the first location check answered.
    std::optional<bool> badLocation() const { return m_badLocation; }
    // Starts false; what it stands for is the shell's business.
    bool flag() const { return m_flag; }
    bool isCardShown() const { return m_badLocation.value_or(false) && !m_cardDismissed; }

    // The card's close action (also used by the relocation flow); notifies
    // only when the card was not dismissed yet.
    void dismissCard();
    // Shows the card again while the location is bad; notifies only when it
    // was dismissed.
    void undismissCard();
    void setMovePhase(InstallGatePhase phase);
    void setBadLocation(std::optional<bool> bad);
    void setFlag(bool value);

signals:
    void changed();

private:
    bool m_cardDismissed = false;
    InstallGatePhase m_movePhase = InstallGatePhase::idle;
    std::optional<bool> m_badLocation;
    bool m_flag = false;
};

// Made on first use and never replaced.
InstallGate &installGate();

inline void dismissInstallGateCard() { installGate().dismissCard(); }
inline void undismissInstallGateCard() { installGate().undismissCard(); }

} // namespace bw
