#pragma once

#include <cstdint>

// What the macro worker needs of the command set that drives it.
class CEpsonMacroHost {
public:
    virtual void ReplayMacro(const std::uint8_t* bytes, int length, int delay) = 0;
    virtual const std::uint8_t* GetMacroData() const = 0;
    virtual int GetMacroLength() const = 0;

protected:
    ~CEpsonMacroHost() = default;
};
