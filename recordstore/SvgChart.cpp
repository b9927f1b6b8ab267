/*
 * Builds a chart as one HTML figure by appending SVG elements to a string. SvgChartHtml first
 * settles the value at the top of the scale, then adds the legend and hands the bars to Vertical
 * or Horizontal, which turn values into lengths by dividing by that top value, so it must be above
 * zero. Coordinates are formatted by Num, and the chart's own texts and colours pass through
 * HtmlText on their way into the markup.
 */
#include "SvgChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Sizes are in units of the viewBox, so the page can scale the drawing without changing them.
constexpr double WIDTH = 600;
constexpr double HEIGHT = 280;
// Margins round the vertical plot, which leaves 536 by 186 units; the bottom one holds the slanted
// labels. TOP also clears the legend in horizontal charts.
constexpr double LEFT = 52, RIGHT = 12, TOP = 30, BOTTOM = 64;
constexpr double ROW = 22, LABEL_WIDTH = 170, VALUE_WIDTH = 60;
constexpr std::size_t MAX_LABELS = 12;
constexpr std::size_t LABEL_CHARS = 18;

// Two decimals at most, without trailing zeros: 52.00 becomes "52" and 0.50 becomes "0.5". The
// format always prints a point, which stops the loop before it can eat the zeros of 100.
std::string Num(double dValue)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.2f", dValue);
    std::string strText = szText;
    while (strText.back() == '0')
        strText.pop_back();
    if (strText.back() == '.')
        strText.pop_back();
    return strText;
}

// At most nChars characters (UTF-8 aware), with an ellipsis when cut.
std::string Shortened(const std::string& strText, std::size_t nChars)
{
    std::size_t nCount = 0;
    for (std::size_t n = 0; n < strText.size(); ++n) {
        // UTF-8 continuation bytes are not counted, and the cut falls on the first byte of a
        // character, so none is split. The test succeeds at character nChars + 1: with a limit of
        // 18, a text of 18 stays whole and one of 19 becomes 18 plus the ellipsis.
        if ((static_cast<unsigned char>(strText[n]) & 0xC0) != 0x80 && nCount++ == nChars)
            return strText.substr(0, n) + "\u2026";
    }
    return strText;
}

// Rounds a quarter of the range up to a round step, so at most four steps fit. A top of 100 gives
// 25; 37 gives 9.25 and so 10, with lines at 0, 10, 20 and 30. dMax must be positive for the
// logarithm.
double NiceStep(double dMax)
{
    const double dRaw = dMax / 4;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRaw)));
    for (const double dStep : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (dStep * dPower >= dRaw)
            return dStep * dPower;
    }
    // Covers rounding in the logarithm that leaves dRaw just above the last candidate.
    return 10 * dPower;
}

double Total(const SSvgBar& bar)
{
    double dSum = 0;
    for (const double dPart : bar.parts)
        dSum += dPart;
    return dSum;
}

std::string Legend(const SSvgChart& chart)
{
    std::string strOut;
    double dX = LEFT;
    // partColors needs an entry for each name.
    for (std::size_t n = 0; n < chart.partNames.size(); ++n) {
        strOut += "<rect x=\"" + Num(dX) + "\" y=\"8\" width=\"10\" height=\"10\" fill=\"" +
                  HtmlText(chart.partColors[n]) + "\"/>";
        strOut += "<text x=\"" + Num(dX + 14) + "\" y=\"17\" class=\"legend\">" + HtmlText(chart.partNames[n]) +
                  "</text>";
        // The text width is estimated at 7 units a byte, as no font can be measured here. "passed"
        // takes 24 + 42 = 66 units, so the next entry starts at 118.
        dX += 24 + 7.0 * static_cast<double>(chart.partNames[n].size());
    }
    return strOut;
}

// SVG's y axis points down, so heights are subtracted from dBottom.
std::string Vertical(const SSvgChart& chart, double dMax)
{
    const double dPlotW = WIDTH - LEFT - RIGHT, dPlotH = HEIGHT - TOP - BOTTOM;
    const double dBottom = TOP + dPlotH;
    std::string strOut;
    const double dStep = NiceStep(dMax);
    // The small allowance keeps the top line when repeated addition lands slightly above dMax.
    for (double dTick = 0; dTick <= dMax * 1.0001; dTick += dStep) {
        const double dY = dBottom - dTick / dMax * dPlotH;
        strOut += "<line class=\"grid\" x1=\"" + Num(LEFT) + "\" x2=\"" + Num(WIDTH - RIGHT) + "\" y1=\"" + Num(dY) +
                  "\" y2=\"" + Num(dY) + "\"/>";
        strOut += "<text class=\"tick\" x=\"" + Num(LEFT - 4) + "\" y=\"" + Num(dY + 4) +
                  "\" text-anchor=\"end\">" + Num(dTick) + "</text>";
    }
    strOut += "<text class=\"unit\" x=\"4\" y=\"" + Num(TOP - 8) + "\">" + HtmlText(chart.strUnit) + "</text>";
    const std::size_t nBars = chart.bars.size();
    const double dSlot = nBars ? dPlotW / static_cast<double>(nBars) : dPlotW;
    // A bar fills 80% of its slot but stays at least half a unit wide, so it remains visible among
    // hundreds.
    const double dBarW = std::max(dSlot * 0.8, 0.5);
    // Division rounded up, to show at most MAX_LABELS labels: 12 bars label each one, 25 bars
    // every third.
    const std::size_t nEvery = std::max<std::size_t>(1, (nBars + MAX_LABELS - 1) / MAX_LABELS);
    for (std::size_t n = 0; n < nBars; ++n) {
        const SSvgBar& bar = chart.bars[n];
        const double dX = LEFT + dSlot * static_cast<double>(n) + (dSlot - dBarW) / 2;
        double dBase = 0;
        strOut += "<g class=\"bar\"><title>" + HtmlText(bar.strTitle) + "</title>";
        for (std::size_t nPart = 0; nPart < bar.parts.size(); ++nPart) {
            const double dH = bar.parts[nPart] / dMax * dPlotH;
            if (dH > 0) {
                // A rect is placed by its top edge, hence the base plus this part's own value.
                strOut += "<rect x=\"" + Num(dX) + "\" y=\"" + Num(dBottom - (dBase + bar.parts[nPart]) / dMax * dPlotH) +
                          "\" width=\"" + Num(dBarW) + "\" height=\"" + Num(dH) + "\" fill=\"" +
                          HtmlText(chart.partColors[nPart % chart.partColors.size()]) + "\"/>";
            }
            // Parts that draw nothing still count toward the base.
            dBase += bar.parts[nPart];
        }
        if (bar.dMark >= 0) {
            // The mark is measured from the axis, not from the top of the stack.
            const double dY = dBottom - std::min(bar.dMark, dMax) / dMax * dPlotH;
            strOut += "<line class=\"mark\" x1=\"" + Num(dX - 2) + "\" x2=\"" + Num(dX + dBarW + 2) + "\" y1=\"" +
                      Num(dY) + "\" y2=\"" + Num(dY) + "\"/>";
        }
        if (!bar.strAbove.empty()) {
            // dBase now holds the sum of the parts, so the text sits just above the stack.
            strOut += "<text class=\"above\" x=\"" + Num(dX + dBarW / 2) + "\" y=\"" +
                      Num(dBottom - dBase / dMax * dPlotH - 4) + "\" text-anchor=\"middle\">" +
                      HtmlText(bar.strAbove) + "</text>";
        }
        strOut += "</g>";
        if (n % nEvery == 0) {
            const double dLabelX = dX + dBarW / 2, dLabelY = dBottom + 12;
            // The text ends at the bar's centre and turns about that point, so it slopes down to
            // the left, clear of the bars.
            strOut += "<text class=\"label\" x=\"" + Num(dLabelX) + "\" y=\"" + Num(dLabelY) +
                      "\" text-anchor=\"end\" transform=\"rotate(-30 " + Num(dLabelX) + " " + Num(dLabelY) + ")\">" +
                      HtmlText(Shortened(bar.strLabel, LABEL_CHARS)) + "</text>";
        }
    }
    // Drawn last so that it lies over the feet of the bars.
    strOut += "<line class=\"axis\" x1=\"" + Num(LEFT) + "\" x2=\"" + Num(WIDTH - RIGHT) + "\" y1=\"" + Num(dBottom) +
              "\" y2=\"" + Num(dBottom) + "\"/>";
    return strOut;
}

// One row of ROW units per bar, growing to the right over 370 units. There is no value axis;
// strAbove is written after the bar's end, in the space VALUE_WIDTH reserves.
std::string Horizontal(const SSvgChart& chart, double dMax)
{
    const double dPlotW = WIDTH - LABEL_WIDTH - VALUE_WIDTH;
    std::string strOut;
    for (std::size_t n = 0; n < chart.bars.size(); ++n) {
        const SSvgBar& bar = chart.bars[n];
        const double dY = TOP + ROW * static_cast<double>(n);
        strOut += "<g class=\"bar\"><title>" + HtmlText(bar.strTitle) + "</title>";
        strOut += "<text class=\"label\" x=\"" + Num(LABEL_WIDTH - 6) + "\" y=\"" + Num(dY + 14) +
                  "\" text-anchor=\"end\">" + HtmlText(Shortened(bar.strLabel, 24)) + "</text>";
        double dBase = 0;
        for (std::size_t nPart = 0; nPart < bar.parts.size(); ++nPart) {
            const double dW = bar.parts[nPart] / dMax * dPlotW;
            // A negative width is invalid in SVG, so it is held at zero.
            strOut += "<rect x=\"" + Num(LABEL_WIDTH + dBase / dMax * dPlotW) + "\" y=\"" + Num(dY + 3) +
                      "\" width=\"" + Num(std::max(dW, 0.0)) + "\" height=\"" + Num(ROW - 6) + "\" fill=\"" +
                      HtmlText(chart.partColors[nPart % chart.partColors.size()]) + "\"/>";
            dBase += bar.parts[nPart];
        }
        strOut += "<text class=\"above\" x=\"" + Num(LABEL_WIDTH + dBase / dMax * dPlotW + 4) + "\" y=\"" +
                  Num(dY + 14) + "\">" + HtmlText(bar.strAbove) + "</text></g>";
    }
    return strOut;
}

}  // namespace

// Both kinds of quote are escaped, so the result also fits inside attribute values.
std::string HtmlText(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    for (const char c : strText) {
        switch (c) {
        case '&': strOut += "&amp;"; break;
        case '<': strOut += "&lt;"; break;
        case '>': strOut += "&gt;"; break;
        case '"': strOut += "&quot;"; break;
        case '\'': strOut += "&#39;"; break;
        default:
            // The cast matters where char is signed: UTF-8 bytes above 0x7F would be negative and
            // be taken for control characters. Tabs pass, line breaks do not.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                strOut += "\uFFFD";
            else
                strOut += c;
        }
    }
    return strOut;
}

std::string SvgChartHtml(const SSvgChart& chart)
{
    // A top set by the caller is a minimum: it is raised if a stack or a mark goes beyond it.
    double dMax = chart.dMax;
    for (const SSvgBar& bar : chart.bars)
        dMax = std::max({dMax, Total(bar), bar.dMark});
    // With no bars or only zeros the scale becomes 1, which avoids dividing by zero; written this
    // way the test also catches NaN.
    if (!(dMax > 0))
        dMax = 1;
    const bool bAbove = std::any_of(chart.bars.begin(), chart.bars.end(),
                                    [](const SSvgBar& bar) { return !bar.strAbove.empty(); });
    // The tallest stack then takes about 166 of the 186 units. A top chosen by the caller is left
    // as it is.
    if (bAbove && !chart.bHorizontal && chart.dMax <= 0)
        dMax *= 1.12;  // room for the labels over the tallest bar, below the legend
    // Horizontal charts grow with their rows: five bars need 30 + 110 + 8 = 148 units. An empty
    // one keeps one row for its message.
    const double dHeight =
        chart.bHorizontal ? TOP + ROW * static_cast<double>(std::max<std::size_t>(chart.bars.size(), 1)) + 8 : HEIGHT;
    std::string strOut = "<figure class=\"chart\" id=\"" + HtmlText(chart.strId) + "\"><figcaption>" +
                         HtmlText(chart.strTitle) + "</figcaption>";
    strOut += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Num(WIDTH) + " " + Num(dHeight) +
              "\" role=\"img\" aria-label=\"" + HtmlText(chart.strTitle) + "\">";
    strOut += Legend(chart);
    if (chart.bars.empty())
        strOut += "<text class=\"empty\" x=\"" + Num(WIDTH / 2) + "\" y=\"" + Num(dHeight / 2) +
                  "\" text-anchor=\"middle\">no boards</text>";
    else
        strOut += chart.bHorizontal ? Horizontal(chart, dMax) : Vertical(chart, dMax);
    return strOut + "</svg></figure>\n";
}
