/* Reference for the whole-program benchmark: measures a WAV file with
 * libebur128 (momentary and short-term maxima, integrated loudness, loudness
 * range, true-peak maximum), or writes the benchmark's test file.
 *
 *   ebur128_ref [--interval MS] FILE.wav       read momentary and short-term loudness
 *                                              every MS milliseconds (default 10)
 *   ebur128_ref --generate FILE.wav SECONDS   stereo 48 kHz float test signal
 */
#include <ebur128.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* p[3] is widened before the shift by 24 so the top byte does not shift into the sign bit of an
   int; the byte order is read the same on any host. */
static uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

static int generate(const char* path, double seconds)
{
  const uint32_t rate = 48000, channels = 2;
  /* The length is cut to whole frames: 2.5 seconds gives 120000. */
  const uint64_t frames = (uint64_t)(seconds * rate);
  FILE* f = fopen(path, "wb");
  if (!f) { perror(path); return 1; }
  /* The literal fills the first 16 bytes and zeroes the rest; the fields after it are filled
     below. */
  unsigned char h[44] = "RIFF\0\0\0\0WAVEfmt ";
  uint32_t data = (uint32_t)(frames * channels * 4), v;
  /* The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
     data. */
  v = data + 36; memcpy(h + 4, &v, 4);
  v = 16; memcpy(h + 16, &v, 4);
  uint16_t s = 3; memcpy(h + 20, &s, 2);
  s = (uint16_t)channels; memcpy(h + 22, &s, 2);
  memcpy(h + 24, &rate, 4);
  /* 48000 * 2 * 4 = 384000 bytes a second, with 8-byte frames. */
  v = rate * channels * 4; memcpy(h + 28, &v, 4);
  s = (uint16_t)(channels * 4); memcpy(h + 32, &s, 2);
  s = 32; memcpy(h + 34, &s, 2);
  memcpy(h + 36, "data", 4); memcpy(h + 40, &data, 4);
  fwrite(h, 1, 44, f);
  /* A tone whose level moves slowly over 20 dB, with a little noise, so the
   * gates and the loudness range have something to do. */
  uint32_t seed = 1;
  /* 4800 interleaved left-right frames, a tenth of a second at 48 kHz. */
  float block[2 * 4800];
  for (uint64_t i = 0; i < frames;) {
    size_t n = 0;
    for (; n < 4800 && i < frames; ++n, ++i) {
      double t = (double)i / rate;
      /* The amplitude swings between -40 and -20 dBFS over 37 seconds; at t = 0 it is 10^-1.5,
         about 0.032. */
      double level = pow(10.0, (-30.0 + 10.0 * sin(2 * M_PI * t / 37.0)) / 20.0);
      /* A fixed seed makes every run write the same file; the top 24 bits over 2^24 lie in [0, 1),
         so the noise stays within ±0.005. */
      seed = seed * 1664525u + 1013904223u;
      double noise = ((double)(seed >> 8) / 16777216.0 - 0.5) * 0.01;
      block[2 * n] = (float)(level * sin(2 * M_PI * 440.0 * t) + noise);
      block[2 * n + 1] = (float)(level * sin(2 * M_PI * 660.0 * t) - noise);
    }
    fwrite(block, sizeof(float), 2 * n, f);
  }
  return fclose(f) == 0 ? 0 : 1;
}

static int measure(const char* path, unsigned intervalMs)
{
  FILE* f = fopen(path, "rb");
  if (!f) { perror(path); return 2; }
  unsigned char head[12], ch[8];
  if (fread(head, 1, 12, f) != 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4)) {
    fprintf(stderr, "%s: not a WAV file\n", path); return 2;
  }
  unsigned tag = 0, channels = 0, rate = 0, bits = 0;
  long dataSize = -1;
  /* Chunks are walked until the data chunk, which leaves the read position at its first sample; a
     chunk of odd size is followed by one pad byte, which is skipped. */
  while (fread(ch, 1, 8, f) == 8) {
    uint32_t size = le32(ch + 4);
    if (!memcmp(ch, "fmt ", 4)) {
      unsigned char fmt[40];
      /* An oversized or short fmt chunk ends the walk with the format still zero, so the check
         below rejects the file. */
      if (size < 16 || size > sizeof fmt || fread(fmt, 1, size, f) != size) break;
      tag = le16(fmt); channels = le16(fmt + 2); rate = le32(fmt + 4); bits = le16(fmt + 14);
      /* For this tag, the format code at offset 24 of a chunk of at least 26 bytes replaces it. */
      if (tag == 0xFFFE && size >= 26) tag = le16(fmt + 24);
      if (size & 1) fseek(f, 1, SEEK_CUR);
    } else if (!memcmp(ch, "data", 4)) { dataSize = size; break; }
    else fseek(f, size + (size & 1), SEEK_CUR);
  }
  unsigned bytes = bits / 8;
  /* Only 16- and 24-bit integer samples (tag 1) and 32-bit float samples (tag 3) are accepted. */
  if (dataSize < 0 || !channels || !rate || !((tag == 1 && (bits == 16 || bits == 24)) || (tag == 3 && bits == 32))) {
    fprintf(stderr, "%s: unsupported WAV file\n", path); return 2;
  }
  ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                                   EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  /* This six-channel layout leaves the LFE out of the measurement and gives the surround weighting
     to channels 4 and 5. */
  if (channels == 6) { /* L R C LFE Ls Rs */
    ebur128_set_channel(st, 3, EBUR128_UNUSED);
    ebur128_set_channel(st, 4, EBUR128_LEFT_SURROUND);
    ebur128_set_channel(st, 5, EBUR128_RIGHT_SURROUND);
  }
  /* Example: 48000 * 10 / 1000 = 480 frames; the maxima are read after every step, so the interval
     sets how finely they are sampled. */
  size_t step = (size_t)rate * intervalMs / 1000; /* how often the short windows are read */
  if (step == 0) step = 1;
  unsigned char* raw = malloc(step * channels * bytes);
  float* samples = malloc(step * channels * sizeof(float));
  double mMax = -HUGE_VAL, sMax = -HUGE_VAL, value;
  /* A trailing partial frame is ignored, and a file shorter than its data size stops at the first
     empty read. */
  long framesLeft = dataSize / (long)(channels * bytes);
  while (framesLeft > 0) {
    size_t want = framesLeft < (long)step ? (size_t)framesLeft : step;
    size_t got = fread(raw, channels * bytes, want, f);
    if (got == 0) break;
    for (size_t i = 0; i < got * channels; ++i) {
      const unsigned char* p = raw + i * bytes;
      /* A 24-bit sample is placed in the top of a 32-bit word and shifted back by 8 so the sign
         extends, then divided by 2^23: bytes 00 00 80 give -8388608, which is -1.0. Float bits are
         copied as they are. */
      if (bits == 16) samples[i] = (int16_t)le16(p) / 32768.0f;
      else if (bits == 24) samples[i] = (float)((int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8) / 8388608.0f;
      else { uint32_t b = le32(p); memcpy(&samples[i], &b, 4); }
    }
    ebur128_add_frames_float(st, samples, got);
    if (ebur128_loudness_momentary(st, &value) == EBUR128_SUCCESS && value > mMax) mMax = value;
    if (ebur128_loudness_shortterm(st, &value) == EBUR128_SUCCESS && value > sMax) sMax = value;
    framesLeft -= (long)got;
  }
  double integrated, range, peak, truePeak = 0;
  ebur128_loudness_global(st, &integrated);
  ebur128_loudness_range(st, &range);
  /* The largest linear true peak over all channels is converted to dB on output: 0.5 prints as
     -6.02. */
  for (unsigned c = 0; c < channels; ++c)
    if (ebur128_true_peak(st, c, &peak) == EBUR128_SUCCESS && peak > truePeak) truePeak = peak;
  printf("{\"integrated\": %.2f, \"loudness_range\": %.2f, \"momentary_max\": %.2f, \"short_term_max\": %.2f, "
         "\"true_peak_max\": %.2f}\n", integrated, range, mMax, sMax, 20.0 * log10(truePeak));
  ebur128_destroy(&st);
  free(raw); free(samples); fclose(f);
  return 0;
}

int main(int argc, char** argv)
{
  if (argc == 4 && !strcmp(argv[1], "--generate")) return generate(argv[2], atof(argv[3]));
  if (argc == 2) return measure(argv[1], 10);
  /* An interval outside 1..1000 ms falls through to the usage text and exit code 2. */
  if (argc == 4 && !strcmp(argv[1], "--interval")) {
    const int ms = atoi(argv[2]);
    if (ms >= 1 && ms <= 1000) return measure(argv[3], (unsigned)ms);
  }
  fprintf(stderr, "usage: ebur128_ref [--interval MS] FILE.wav | ebur128_ref --generate FILE.wav SECONDS\n");
  return 2;
}
