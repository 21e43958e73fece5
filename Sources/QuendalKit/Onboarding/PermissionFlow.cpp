/*
 * Guards each stage change with a check of the current stage, so a repeated or late call changes
 * nothing, and no operation here leads out of ready.
 */
#include "QuendalKit/Onboarding/PermissionFlow.h"

namespace quendalkit {

bool PermissionFlow::begin() {
    if (stage_ != Stage::prepare) return false;
    stage_ = Stage::working;
    return true;
}

void PermissionFlow::wait() {
    if (stage_ == Stage::working) stage_ = Stage::waiting;
}

void PermissionFlow::needsAudioCheck() {
    if (stage_ == Stage::waiting) stage_ = Stage::checkAudio;
}

void PermissionFlow::finish() {
    if (stage_ == Stage::waiting || stage_ == Stage::checkAudio) stage_ = Stage::ready;
}

void PermissionFlow::reopened() { wait(); }

} // namespace quendalkit
