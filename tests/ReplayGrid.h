#pragma once

#include "CPD.h"

#include <cstdint>
#include <string>
#include <vector>

// What a replay compares: one string per row; an empty cell shows as '.',
// a blank one as ' '.
inline std::vector<std::string> GridOf(const CPD& pd) {
    std::vector<std::string> rows;
    for (int r = 0; r < pd.GetRows(); ++r) {
        std::string row;
        for (int c = 0; c < pd.GetColumns(); ++c) {
            const QString text = pd.GetCellText(r * pd.GetColumns() + c);
            row += text.isEmpty() ? std::string(".") : text.toStdString();
        }
        rows.push_back(row);
    }
    return rows;
}

// Hands bytes to an emulation as one received chunk.
inline void SendBytes(CPD& pd, const std::string& bytes) {
    pd.ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    static_cast<int>(bytes.size()));
}
