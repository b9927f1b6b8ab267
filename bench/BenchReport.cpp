/*
 * Turns the figures of a benchmark run into a printed table and a JSON file. The JSON is built as
 * text from the inside out: each object renders its members to a string, which the enclosing
 * object takes as a finished value. Plain text and numbers are therefore converted on the way in,
 * while keys are quoted only when the members are joined. The table and the JSON read the same
 * list of figures and leave it unchanged.
 */
#include "BenchReport.h"

#include <cmath>

namespace {

const char* GoalText(EGoal eGoal)
{
    switch (eGoal) {
    case EGoal::MET: return "met";
    case EGoal::MISSED: return "MISSED";
    case EGoal::NONE: break;
    }
    return "-";
}

std::string Format(double dValue)
{
    char text[64];
    const double dAbs = std::fabs(dValue);
    if (dAbs != 0 && dAbs < 0.01)
        std::snprintf(text, sizeof text, "%.4f", dValue);
    else if (dAbs < 10)
        std::snprintf(text, sizeof text, "%.3f", dValue);
    else if (dAbs < 1000)
        std::snprintf(text, sizeof text, "%.1f", dValue);
    else
        std::snprintf(text, sizeof text, "%.0f", dValue);
    return text;
}

}  // namespace

std::string JsonText(const std::string& strText)
{
    std::string strOut = "\"";
    // The unsigned type matters: as a signed char, a UTF-8 byte of 0x80 or above would be negative
    // and be taken for a control character.
    for (unsigned char c : strText) {
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            strOut += hex;
        } else {
            strOut += static_cast<char>(c);
        }
    }
    return strOut + "\"";
}

std::string JsonNumber(double dValue)
{
    // JSON has no form for infinity or NaN. Other values keep six significant digits, so 1234567
    // is written as 1.23457e+06.
    if (!std::isfinite(dValue))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", dValue);
    return text;
}

CJsonObject& CJsonObject::Add(const std::string& strKey, const std::string& strJson)
{
    // A key already present is not looked for: adding it twice writes it twice, in the order
    // added.
    m_members.emplace_back(strKey, strJson);
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& strKey, double dValue) { return Add(strKey, JsonNumber(dValue)); }

CJsonObject& CJsonObject::AddText(const std::string& strKey, const std::string& strText)
{
    return Add(strKey, JsonText(strText));
}

CJsonObject& CJsonObject::Add(const std::string& strKey, const SStats& stats)
{
    CJsonObject object;
    object.Add("n", stats.n).Add("mean", stats.dMean).Add("stdev", stats.dStdev).Add("min", stats.dMin);
    object.Add("p50", stats.dP50).Add("p95", stats.dP95).Add("p99", stats.dP99).Add("max", stats.dMax);
    return Add(strKey, object.Text());
}

std::string CJsonObject::Text() const
{
    std::string strOut = "{";
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            strOut += ", ";
        strOut += JsonText(m_members[i].first) + ": " + m_members[i].second;
    }
    return strOut + "}";
}

void CBenchReport::Print(std::FILE* pFile) const
{
    // The heading and the rows use the same column widths, so both formats must change together. A
    // text longer than its column is not cut and shifts the rest of its row.
    std::fprintf(pFile, "%-52s %12s %-8s %12s  %-40s %8s  %-16s %s\n", "figure", "measured", "unit", "limit",
                 "(limit)", "ratio", "goal", "");
    for (const SFigure& f : m_figures) {
        std::fprintf(pFile, "%-52s %12s %-8s %12s  %-40s %8s  %-16s %s\n", f.strName.c_str(), Format(f.dValue).c_str(),
                     f.strUnit.c_str(), Format(f.dLimit).c_str(), f.strLimit.c_str(), Format(f.dRatio).c_str(),
                     f.strGoal.c_str(), GoalText(f.eGoal));
    }
}

bool CBenchReport::WriteJson(const std::string& strPath) const
{
    std::string strFigures = "[";
    for (std::size_t i = 0; i < m_figures.size(); ++i) {
        const SFigure& f = m_figures[i];
        CJsonObject object;
        object.AddText("figure", f.strName).Add("value", f.dValue).AddText("unit", f.strUnit);
        object.Add("limit", f.dLimit).AddText("limit_is", f.strLimit).Add("ratio", f.dRatio);
        object.AddText("goal", f.strGoal);
        // Added as bare JSON without quotes, so a reader gets a boolean, or null for a figure
        // without a goal.
        object.Add("met", f.eGoal == EGoal::NONE ? "null" : (f.eGoal == EGoal::MET ? "true" : "false"));
        strFigures += (i > 0 ? ",\n  " : "\n  ") + object.Text();
    }
    strFigures += "\n]";
    CJsonObject root;
    root.Add("run", m_run.Text()).Add("figures", strFigures).Add("details", m_details.Text());
    std::FILE* pFile = std::fopen(strPath.c_str(), "w");
    if (!pFile)
        return false;
    const std::string strText = root.Text() + "\n";
    const bool bOk = std::fputs(strText.c_str(), pFile) >= 0;
    // Output is buffered, so a write error may show only at fclose. It stands first in the
    // condition so that the file is closed even after fputs failed.
    return std::fclose(pFile) == 0 && bOk;
}

int CBenchReport::Missed() const
{
    int n = 0;
    for (const SFigure& f : m_figures)
        n += f.eGoal == EGoal::MISSED ? 1 : 0;
    return n;
}
