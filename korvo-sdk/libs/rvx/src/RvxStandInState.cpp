#include "RvxStandInState.h"

RvxStandInState &RvxStandInState::instance()
{
    static auto *state = new RvxStandInState();
    return *state;
}

void RvxStandInState::setSimulation(const std::string &name, const std::string &bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_simulation[name] = bytes;
}

bool RvxStandInState::simulation(const std::string &name, std::string *bytes) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_simulation.find(name);
    if (it == m_simulation.end())
        return false;
    *bytes = it->second;
    return true;
}

void RvxStandInState::setCertificates(std::vector<std::string> pems)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_certificates = std::move(pems);
}

std::vector<std::string> RvxStandInState::certificates() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_certificates;
}

void RvxStandInState::setSelectedInput(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_selectedInput = id;
}

void RvxStandInState::setSelectedOutput(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_selectedOutput = id;
}

std::string RvxStandInState::selectedInput() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_selectedInput;
}

std::string RvxStandInState::selectedOutput() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_selectedOutput;
}

void RvxStandInState::shutdown()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_simulation.clear();
    m_selectedInput.clear();
    m_selectedOutput.clear();
}
