// IPlugBase: bridging between the host's audio buffers and the plug-in's
// double channel arrays. Runs on the render thread: no lock, no allocation.
// Each channel's slot in the input (output) data says where its samples are
// for the current block: host memory, or the channel's own scratch buffer,
// which always holds one block (sized by SetBlockSize).

#include <algorithm>
#include <cstring>

#include "WDL/IPlug/IPlugBase.h"

// Widening to long long keeps first + count from overflowing, and a negative count counts as zero.
// For example, first 2, count INT_MAX and 4 channels give 4. The result can be below first or
// negative; callers start at max(first, 0), so the range is then empty.
int IPlugBase::ChannelRangeEnd(int first, int count, int nChannels) {
  const long long end = static_cast<long long>(first) + std::max(count, 0);
  return static_cast<int>(std::min<long long>(end, nChannels));
}

// Keeps the frame count within 0 .. mBlockSize, because the scratch buffers hold one block. For
// example, 1024 frames at block size 512 give 512, and -5 gives 0.
int IPlugBase::ClampedFrames(int nFrames) const { return std::max(0, std::min(nFrames, mBlockSize)); }

// The host's double buffer goes straight into the channel's slot, with no copy, so nFrames is not
// needed. An unconnected channel uses no host buffer and keeps reading its scratch buffer.
void IPlugBase::AttachInputBuffers(int first, int count, double** buffers, int) {
  const int end = ChannelRangeEnd(first, count, NInChannels());
  for (int i = std::max(first, 0); i < end; ++i) {
    InChannel& channel = *mInChannels[static_cast<size_t>(i)];
    if (channel.mConnected) *channel.mSrc = *buffers++;
  }
}

// The plug-in reads doubles, so each connected channel's float samples are converted into its
// scratch buffer, and the slot is pointed there.
void IPlugBase::AttachInputBuffers(int first, int count, float** buffers, int nFrames) {
  const int n = ClampedFrames(nFrames);
  const int end = ChannelRangeEnd(first, count, NInChannels());
  for (int i = std::max(first, 0); i < end; ++i) {
    InChannel& channel = *mInChannels[static_cast<size_t>(i)];
    if (!channel.mConnected) continue;
    const float* source = *buffers++;
    double* scratch = channel.mScratchBuf.Get();
    for (int s = 0; s < n; ++s) scratch[s] = source[s];
    *channel.mSrc = scratch;
  }
}

void IPlugBase::AttachOutputBuffers(int first, int count, double** buffers) {
  const int end = ChannelRangeEnd(first, count, NOutChannels());
  for (int i = std::max(first, 0); i < end; ++i) {
    OutChannel& channel = *mOutChannels[static_cast<size_t>(i)];
    if (channel.mConnected) *channel.mDest = *buffers++;
  }
}

// The plug-in renders into the scratch buffer. mFDest records the host buffer that
// ConvertOutputsToFloat writes to after the render.
void IPlugBase::AttachOutputBuffers(int first, int count, float** buffers) {
  const int end = ChannelRangeEnd(first, count, NOutChannels());
  for (int i = std::max(first, 0); i < end; ++i) {
    OutChannel& channel = *mOutChannels[static_cast<size_t>(i)];
    if (!channel.mConnected) continue;
    *channel.mDest = channel.mScratchBuf.Get();
    channel.mFDest = *buffers++;
  }
}

void IPlugBase::ConvertOutputsToFloat(int nFrames, bool accumulate) {
  for (auto& channel : mOutChannels) {
    // A channel with no float buffer attached has nothing to convert into.
    if (!channel->mConnected || !channel->mFDest) continue;
    const double* source = *channel->mDest;
    float* dest = channel->mFDest;
    // Accumulating adds onto what the host buffer already holds, for mixing. The other form
    // overwrites it.
    if (accumulate)
      for (int s = 0; s < nFrames; ++s) dest[s] += static_cast<float>(source[s]);
    else
      for (int s = 0; s < nFrames; ++s) dest[s] = static_cast<float>(source[s]);
  }
}

// In the double path the slots already point at host memory, so no conversion follows the render.
void IPlugBase::ProcessBuffers(double, int nFrames) {
  ProcessDoubleReplacing(mInData.Get(), mOutData.Get(), ClampedFrames(nFrames));
}

void IPlugBase::ProcessBuffers(float, int nFrames) {
  const int n = ClampedFrames(nFrames);
  ProcessDoubleReplacing(mInData.Get(), mOutData.Get(), n);
  ConvertOutputsToFloat(n, false);
}

void IPlugBase::ProcessBuffersAccumulating(float, int nFrames) {
  const int n = ClampedFrames(nFrames);
  ProcessDoubleReplacing(mInData.Get(), mOutData.Get(), n);
  ConvertOutputsToFloat(n, true);
}

void IPlugBase::PassThroughBuffers(double, int nFrames) {
  // The call is qualified, so the base copy runs even when the plug-in overrides
  // ProcessDoubleReplacing. Inputs pass unchanged to outputs.
  IPlugBase::ProcessDoubleReplacing(mInData.Get(), mOutData.Get(), ClampedFrames(nFrames));
}

void IPlugBase::PassThroughBuffers(float, int nFrames) {
  const int n = ClampedFrames(nFrames);
  IPlugBase::ProcessDoubleReplacing(mInData.Get(), mOutData.Get(), n);
  ConvertOutputsToFloat(n, false);
}

void IPlugBase::ZeroScratchBuffers() {
  // Clears mBlockSize doubles per buffer, which relies on SetBlockSize having sized each buffer to
  // the block.
  const size_t bytes = sizeof(double) * static_cast<size_t>(mBlockSize);
  for (auto& channel : mInChannels)
    if (channel->mScratchBuf.Get()) std::memset(channel->mScratchBuf.Get(), 0, bytes);
  for (auto& channel : mOutChannels)
    if (channel->mScratchBuf.Get()) std::memset(channel->mScratchBuf.Get(), 0, bytes);
}

// With 1 input and 2 outputs, output 0 gets input 0 and output 1 is zeroed.
void IPlugBase::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) {
  if (!outputs || nFrames <= 0) return;
  const int nIn = NInChannels(), nOut = NOutChannels();
  const int nCopied = std::min(nIn, nOut);
  const size_t bytes = sizeof(double) * static_cast<size_t>(nFrames);
  for (int i = 0; i < nCopied; ++i) {
    // Slots of channels never attached or sized may still be null.
    if (outputs[i] && inputs && inputs[i] && outputs[i] != inputs[i]) std::memmove(outputs[i], inputs[i], bytes);
  }
  for (int i = nCopied; i < nOut; ++i)
    if (outputs[i]) std::memset(outputs[i], 0, bytes);
}
