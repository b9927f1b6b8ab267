// Bar charts as inline SVG for the HTML report: no script, no font or file
// from elsewhere. Every text put in is escaped (HtmlText). Pure.
#pragma once

#include <string>
#include <vector>

// A bar of one or more stacked parts, bottom first.
struct SSvgBar {
    std::string strLabel;    // under the bar (shown for every nth bar when many)
    std::string strTitle;    // the tooltip
    std::string strAbove;    // over the bar, "" for none
    std::vector<double> parts;
    double dMark = -1;       // a tick across the bar at this value (the slowest), -1 for none
};

struct SSvgChart {
    std::string strId;              // the element's id
    std::string strTitle;           // the chart's caption
    std::string strUnit;            // of the value axis: "%", "boards", "s"
    std::vector<std::string> partNames;   // the legend, one per part
    std::vector<std::string> partColors;  // CSS colours, one per part
    std::vector<SSvgBar> bars;
    double dMax = 0;                // the value axis' top; 0: from the bars
    bool bHorizontal = false;       // bars from the left, labels beside them
};

std::string SvgChartHtml(const SSvgChart& chart);

// Text for HTML and SVG: & < > " ' as entities, control characters as U+FFFD.
std::string HtmlText(const std::string& strText);
