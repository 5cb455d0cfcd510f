#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the library records without applying it here: network simulation
// values, the call server's certificates and the chosen audio devices.
class RvxStandInState
{
public:
    static RvxStandInState &instance();

    void setSimulation(const std::string &name, const std::string &bytes);
    bool simulation(const std::string &name, std::string *bytes) const;
    void setCertificates(std::vector<std::string> pems);
    std::vector<std::string> certificates() const;
    void setSelectedInput(const std::string &id);
    void setSelectedOutput(const std::string &id);
    std::string selectedInput() const;
    std::string selectedOutput() const;
    void shutdown();

private:
    RvxStandInState() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_simulation;
    std::vector<std::string> m_certificates;
    std::string m_selectedInput;
    std::string m_selectedOutput;
};
