#include "PosStream.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char*, 12> kItems = {
    "MILK 1L",  "BREAD WHOLEMEAL", "APPLES 1KG",   "COFFEE BEANS", "RICE 2KG",   "OLIVE OIL",
    "TOMATOES", "CHEDDAR 200G",    "ORANGE JUICE", "EGGS 12",      "PASTA 500G", "CHOCOLATE"};

// Rows are written one cell short of full, so no write ever reaches the
// last cell and scrolls: each item line stays where the next item expects it.
constexpr int kLine = 19;

std::string Pad(const std::string& text) {
    std::string line = text.substr(0, kLine);
    line.resize(kLine, ' ');
    return line;
}

std::string PriceLine(int quantity, int cents) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "QTY %-3d  $%6d.%02d", quantity, cents / 100, cents % 100);
    return Pad(buffer);
}

struct Codes {
    std::string clear, home, lowerRow;
};

} // namespace

void PosStream::Add(std::string unit) {
    bytes += unit;
    units.push_back(std::move(unit));
}

PosStream PosStream::Typical(int commandSet, std::size_t minimumBytes) {
    PosStream stream;
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    const std::string cr = "\r";
    const std::string lf = "\n";
    while (stream.bytes.size() < minimumBytes) {
        int totalCents = 0;
        // A transaction: cleared display, some items, the total.
        switch (commandSet) {
        case 1:
            stream.Add("\x0C");
            break;
        case 3:
            break; // the line commands overwrite whole rows
        default:
            stream.Add("\x1F");
            break;
        }
        const int items = 3 + static_cast<int>(next(6));
        for (int i = 0; i <= items; ++i) {
            std::string name;
            std::string price;
            if (i < items) {
                const int cents = 49 + static_cast<int>(next(5000));
                const int quantity = 1 + static_cast<int>(next(3));
                totalCents += cents * quantity;
                name = Pad(kItems[next(kItems.size())]);
                price = PriceLine(quantity, cents * quantity);
            } else {
                name = Pad("TOTAL");
                price = PriceLine(items, totalCents);
            }
            switch (commandSet) {
            case 1: // Epson: home, name, CR LF, price
                stream.Add("\x0B");
                stream.Add(name);
                stream.Add(cr);
                stream.Add(lf);
                stream.Add(price);
                break;
            case 3: // UTC1100 enhanced: one line command per row
                stream.Add("\x1B\x75\x41" + name + cr);
                stream.Add("\x1B\x75\x42" + price + cr);
                break;
            default: // native and UTC1100 standard: cursor to cell 0
                stream.Add(std::string("\x10\x00", 2));
                stream.Add(name);
                stream.Add(cr);
                stream.Add(lf);
                stream.Add(price);
                break;
            }
            stream.lastText = price;
            stream.lastTextRow = 1;
        }
    }
    return stream;
}

PosStream PosStream::Alternating(int commandSet, std::size_t minimumBytes) {
    PosStream stream;
    // One-byte commands of each set that move the cursor; the enhanced
    // table has only its two attribute bytes.
    const std::string commands = commandSet == 3 ? "\x0F\x0E" : "\x09\x08\x0D\x0A";
    std::size_t i = 0;
    while (stream.bytes.size() < minimumBytes) {
        stream.Add(std::string(1, static_cast<char>('A' + i % 26)));
        stream.Add(std::string(1, commands[i % commands.size()]));
        ++i;
    }
    return stream;
}

std::vector<std::string> PosStream::Chunks(std::size_t size) const {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        chunks.push_back(bytes.substr(at, size));
    return chunks;
}
