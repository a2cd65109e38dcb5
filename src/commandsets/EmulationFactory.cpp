/*
 * Maps a number to a heap-built emulation that the caller owns; sets 2 and 3 share one class and
 * differ only in the variant passed to it.
 */
#include "EmulationFactory.h"

#include "CEpson.h"
#include "CVNTPD.h"
#include "UTC1100.h"

int EffectiveCommandSet(int commandSet) {
    return commandSet >= 0 && commandSet <= 3 ? commandSet : 0;
}

std::unique_ptr<CPD> CreateEmulation(int commandSet) {
    switch (EffectiveCommandSet(commandSet)) {
    case 1:
        return std::make_unique<CEpson>();
    case 2:
        return std::make_unique<UTC1100>(UTC1100::SD);
    case 3:
        return std::make_unique<UTC1100>(UTC1100::EN);
    default:
        return std::make_unique<CVNTPD>();
    }
}
