// TShiftState and TMouseButton: what a mouse event reports about the keys and
// mouse buttons held.
#pragma once

#include <initializer_list>

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

class TShiftState {
public:
    TShiftState() = default;
    TShiftState(std::initializer_list<TShiftStateFlag> flags)
    {
        for (auto f : flags)
            *this << f;
    }

    bool Contains(TShiftStateFlag flag) const { return (bits_ & bit(flag)) != 0; }
    TShiftState& operator<<(TShiftStateFlag flag) { bits_ |= bit(flag); return *this; }
    TShiftState& operator>>(TShiftStateFlag flag) { bits_ &= ~bit(flag); return *this; }
    bool operator==(const TShiftState&) const = default;

private:
    static unsigned bit(TShiftStateFlag f) { return 1u << static_cast<unsigned>(f); }
    unsigned bits_ = 0;
};
