#pragma once
// What the host renders after a file's last frame so that the file's last
// samples reach the readings, and only what the file fills counts.
//
// The meter measures each 10 ms period on the sample that starts the next
// one, and closes its 400 ms and 3 s gating blocks on the same samples every
// 100 ms, counting whole samples from the first it measured. A host that
// plays on gives it that sample; at the file's end the program renders
// digital silence up to and including it. The first frame of that silence
// may close a block, as the next sample of a longer file would; a block
// closed on a later one would hold silence the file does not have, so the
// meter is paused ("Pause - Transport") for each such frame and the
// parameter is put back as it was: the levels, the true peak and the 10 ms
// histories still take the frame, the gated sets do not (the pause flag of
// its 10 ms slot says that slot's block was not measured). These frames are
// neither written nor counted.

#include <cstddef>

#include "tools/HostSession.h"

namespace qlmhost {

// The frames of silence that close the period holding the last of `frames`
// frames at `sampleRate`; without input, the one sample that opens the
// measurement.
size_t FramesClosingLastPeriod(size_t frames, double sampleRate);

// Renders that silence after `frames` frames have been rendered. With
// `pausable` false (a unit that is not the meter) the silence is rendered
// as it is.
OSStatus RenderFileEnd(HostSession& session, size_t frames, double sampleRate, UInt32 blockSize, bool fastDispatch,
                       int channels, bool pausable);

}  // namespace qlmhost
