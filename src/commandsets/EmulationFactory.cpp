#include "EmulationFactory.h"

#include "CEpson.h"
#include "CVNTPD.h"
#include "UTC1100.h"

std::unique_ptr<CPD> CreateEmulation(int commandSet) {
    switch (commandSet) {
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
