// The pieces a line-by-line read of a HEX file delivers, worked out from the
// file's bytes alone: at most 254 characters each, ending after a line end; a
// CR LF pair counts as one LF; a last line without a line end gets one, when
// it is shorter than a whole piece. The reader's results are checked against
// this.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> HexPieces(const std::string& strFile)
{
    constexpr std::size_t MAX_PIECE = 254;
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < strFile.size()) {
        std::string strPiece;
        bool bLineEnd = false;
        while (strPiece.size() < MAX_PIECE && i < strFile.size()) {
            char c = strFile[i++];
            if (c == '\r' && i < strFile.size() && strFile[i] == '\n') {
                c = '\n';
                ++i;
            }
            strPiece += c;
            if (c == '\n') {
                bLineEnd = true;
                break;
            }
        }
        if (!bLineEnd && i == strFile.size() && strPiece.size() < MAX_PIECE)
            strPiece += '\n';
        pieces.push_back(strPiece);
    }
    return pieces;
}

// What a piece delivers as text: up to its first zero byte.
inline std::string PieceText(const std::string& strPiece)
{
    return strPiece.substr(0, strPiece.find('\0'));
}
