/*
 * Builds one board's entry and times its run, still counting until m_bEnded is set.
 */
#include "GangBoard.h"

SGangBoard::SGangBoard(int nIndex, std::string strPort, int nSteps)
    : m_nIndex(nIndex), m_strPort(strPort), m_state(std::move(strPort), nSteps)
{
}

double SGangBoard::Seconds() const
{
    return std::chrono::duration<double>((m_bEnded ? m_tpEnd : Clock::now()) - m_tpStart).count();
}
