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
    bool shouldShowCard() const { return m_badLocation.value_or(false) && !m_cardDismissed; }
    // The outcome that put the phase to failed; none in every other phase.
    std::optional<RelocateOutcome> outcome() const { return m_outcome; }

    // The card's close action (also used by the relocation flow); notifies
    // only when the card was not dismissed yet.
    void dismissCard();
    // Shows the card again while the location is bad; notifies only when it
    // was dismissed.
    void undismissCard();
    void setMovePhase(InstallGatePhase phase);
    // Back to idle, the outcome cleared (the card's retry).
    void reset();
    // A second move cannot start while one runs: only idle or failed move on.
    void markMoving();
    void markFailed(RelocateOutcome outcome);
    void setBadLocation(std::optional<bool> bad);
    void setFlag(bool value);

signals:
    void changed();

private:
    bool m_cardDismissed = false;
    InstallGatePhase m_movePhase = InstallGatePhase::idle;
    std::optional<bool> m_badLocation;
    bool m_flag = false;
    std::optional<RelocateOutcome> m_outcome;
};

// Made on first use and never replaced.
InstallGate &installGate();

inline void dismissInstallGateCard() { installGate().dismissCard(); }
inline void undismissInstallGateCard() { installGate().undismissCard(); }
inline bool shouldShowInstallGateCard() { return installGate().shouldShowCard(); }
inline void resetInstallGate() { installGate().reset(); }
inline void markInstallGateMoving() { installGate().markMoving(); }
inline void markInstallGateFailed(RelocateOutcome outcome) { installGate().markFailed(outcome); }

} // namespace bw
