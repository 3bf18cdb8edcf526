#include "media/Backer.h"

Backer::Backer(bool startFresh) : startFresh(startFresh) {}

Backer::~Backer() = default;

void Backer::SetRestoreRoot(const char* root) { restoreRoot_ = root ? root : ""; }
