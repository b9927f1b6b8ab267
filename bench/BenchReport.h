// The benchmark's one table and its JSON form. Each figure carries its limit,
// its ratio to that limit and the goal the ratio is held against. Details
// (distributions, traces) go to the JSON only. Main thread only.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "WireTiming.h"

enum class EGoal { NONE, MET, MISSED };

struct SFigure {
    std::string strName;
    double dValue = 0;
    std::string strUnit;
    double dLimit = 0;
    std::string strLimit;   // what the limit is
    double dRatio = 0;      // value / limit
    std::string strGoal;    // the goal, on the ratio
    EGoal eGoal = EGoal::NONE;
};

// A JSON object built member by member; values are already JSON text.
class CJsonObject {
public:
    CJsonObject& Add(const std::string& strKey, const std::string& strJson);
    CJsonObject& Add(const std::string& strKey, double dValue);
    CJsonObject& AddText(const std::string& strKey, const std::string& strText);
    CJsonObject& Add(const std::string& strKey, const SStats& stats);
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> m_members;
};

std::string JsonText(const std::string& strText);
std::string JsonNumber(double dValue);

class CBenchReport {
public:
    void Add(const SFigure& figure) { m_figures.push_back(figure); }
    CJsonObject& Details() { return m_details; }
    CJsonObject& Run() { return m_run; }

    void Print(std::FILE* pFile) const;
    bool WriteJson(const std::string& strPath) const;
    int Missed() const;

private:
    std::vector<SFigure> m_figures;
    CJsonObject m_details;
    CJsonObject m_run;
};
