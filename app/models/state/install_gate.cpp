/*
 * Holds the gate's state and emits one argument-free signal whenever a setter really changes
 * something. Each method compares first, stores everything next and emits last, so listeners read
 * a consistent state and repeated calls stay silent.
 */
#include "models/state/install_gate.h"

namespace bw {

void InstallGate::dismissCard()
{
    if (m_cardDismissed)
        return;
    m_cardDismissed = true;
    emit changed();
}

void InstallGate::undismissCard()
{
    if (!m_cardDismissed)
        return;
    m_cardDismissed = false;
    emit changed();
}

void InstallGate::setMovePhase(InstallGatePhase phase)
{
    if (m_movePhase == phase)
        return;
    m_movePhase = phase;
    emit changed();
}

void InstallGate::reset()
{
    if (m_movePhase == InstallGatePhase::idle && !m_outcome)
        return;
    m_movePhase = InstallGatePhase::idle;
    m_outcome.reset();
    emit changed();
}

void InstallGate::markMoving()
{
    if (m_movePhase == InstallGatePhase::moving)
        return;
    m_movePhase = InstallGatePhase::moving;
    m_outcome.reset();
    emit changed();
}

void InstallGate::markFailed(RelocateOutcome outcome)
{
    // The outcome is compared too: failing again for a different reason still notifies, the same
    // reason twice does not.
    if (m_movePhase == InstallGatePhase::failed && m_outcome == outcome)
        return;
    m_movePhase = InstallGatePhase::failed;
    m_outcome = outcome;
    emit changed();
}

void InstallGate::setBadLocation(std::optional<bool> bad)
{
    // Unknown differs from false, so a first answer of false still notifies.
    if (m_badLocation == bad)
        return;
    m_badLocation = bad;
    emit changed();
}

void InstallGate::setFlag(bool value)
{
    if (m_flag == value)
        return;
    m_flag = value;
    emit changed();
}

InstallGate &installGate()
{
    static InstallGate *gate = new InstallGate;
    return *gate;
}

} // namespace bw
