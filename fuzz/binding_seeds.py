#!/usr/bin/env python3
"""Writes the seeds of fuzz_binding into seeds/fuzz_binding/.

A seed is a run of the fuzzer's steps spelled the way FuzzedDataProvider
reads them: every choice the steps make here fits one byte and is taken
from the end of the input, so the bytes are the choices in reverse order.
Each choice is written as the offset from the least value of its range.
The step numbers and the order of the choices follow Host in
fuzz_binding.cpp; change both together.

Usage: fuzz/binding_seeds.py   (from anywhere; rewrites the folder's seeds)
"""

import os

NEGOTIATE, RENDER_BLOCKS, RECALL_PRESET, RESET_BURST, RESTART_TRANSPORT, CLOSE_FROM_RENDER = 6, 7, 8, 9, 10, 11

# Offsets into the lists Negotiate picks from.
CHANNELS = {2: 0, 1: 1, 6: 2, 8: 3}
RATES = {44100: 0, 48000: 1, 96000: 2, 8000: 3, 192000: 4}
MAX_FRAMES = {512: 0, 64: 1, 1024: 2, 4096: 3, 1: 4}

# The meter's parameters the seeds set.
TIME_BASE, AUTO_RESET, CHANNEL_CONFIGURATION, STANDARD = 10, 11, 13, 15

# How a parameter is set: by fast dispatch, as a scheduled event, through the entry.
FAST_SET, SCHEDULED_SET, ENTRY_SET = 0, 1, 2


class Seed:
    def __init__(self):
        self.choices = []

    def take(self, offset):
        assert 0 <= offset < 256
        self.choices.append(offset)
        return self

    def step(self, number):
        return self.take(number)

    def negotiate(self, channels=2, rate=44100, max_frames=512):
        return self.step(NEGOTIATE).take(CHANNELS[channels]).take(RATES[rate]).take(MAX_FRAMES[max_frames])

    # A value on tenths of the parameter's range: -1 to 11.
    def value(self, tenths):
        return self.take(tenths + 1)

    # One block: the thread, the way in, an optional set before it
    # (how, parameter, tenths) and the frame count (0: the block size).
    def block(self, on_worker=False, fast=True, set_before=None, frames=0):
        self.take(int(on_worker)).take(int(fast))
        if set_before is None:
            self.take(0)
        else:
            how, param, tenths = set_before
            self.take(how + 1).take(param).value(tenths)
        return self.take(frames)

    def render_blocks(self, blocks):
        self.step(RENDER_BLOCKS).take(len(blocks) - 1)
        for block in blocks:
            self.block(**block)
        return self

    def recall_preset(self, sets, before=None, after=None):
        self.step(RECALL_PRESET).block(**(before or {}))
        for how, tenths in sets:  # time base, channel configuration, standard
            self.take(how).value(tenths)
        return self.block(**(after or {}))

    def reset_burst(self, blocks, how):
        return self.step(RESET_BURST).take(blocks - 2).take(how)

    def restart_transport(self, how, restarts, blocks_between):
        return self.step(RESTART_TRANSPORT).take(how).take(restarts - 1).take(blocks_between - 1)

    def close_from_render(self, pre_render, **block):
        return self.step(CLOSE_FROM_RENDER).take(int(pre_render)).block(**block)

    def bytes(self):
        return bytes(reversed(self.choices))


def in_turn(count, **block):
    """Blocks on the fuzzer's thread and the worker in turn."""
    return [dict(block, on_worker=i % 2 == 1) for i in range(count)]


def seeds():
    yield "render_stereo", Seed().negotiate(rate=48000).render_blocks(in_turn(4)).render_blocks(in_turn(4, fast=False))
    yield "render_five_one", (
        Seed().negotiate(6, 96000, 1024)
        .render_blocks([dict(set_before=(ENTRY_SET, CHANNEL_CONFIGURATION, 10)), dict(frames=1), dict(frames=2)])
        .render_blocks([dict(frames=3), dict(on_worker=True)]))
    # Two render threads in turn, each setting the time base just before
    # its block: by fast dispatch, then as scheduled events.
    yield "worker_pool", (
        Seed().negotiate().render_blocks([dict(on_worker=i % 2 == 1, set_before=(FAST_SET, TIME_BASE, 3 + 2 * i))
                                          for i in range(4)])
        .render_blocks([dict(on_worker=i % 2 == 0, fast=False, set_before=(SCHEDULED_SET, TIME_BASE, 10 - 2 * i))
                        for i in range(4)]))
    yield "preset_recall", (
        Seed().negotiate().render_blocks(in_turn(2))
        .recall_preset([(FAST_SET, 5), (ENTRY_SET, 0), (SCHEDULED_SET, 10)], after=dict(on_worker=True))
        .recall_preset([(ENTRY_SET, 10), (FAST_SET, 10), (FAST_SET, 0)]))
    yield "reset_burst", (
        Seed().negotiate(max_frames=64).render_blocks(in_turn(2))
        .reset_burst(10, FAST_SET).reset_burst(10, 3).reset_burst(6, SCHEDULED_SET))
    yield "restart_burst", (
        Seed().negotiate(max_frames=1024).recall_preset([(ENTRY_SET, 5), (ENTRY_SET, 3), (ENTRY_SET, 0)])
        .restart_transport(ENTRY_SET, 10, 3).restart_transport(FAST_SET, 4, 1))
    yield "close_in_pre_render", Seed().negotiate().render_blocks(in_turn(2)).close_from_render(True, fast=True)
    yield "close_in_post_render_on_worker", (
        Seed().negotiate().render_blocks(in_turn(2)).close_from_render(False, on_worker=True, fast=False))


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "fuzz_binding")
    os.makedirs(folder, exist_ok=True)
    for name, seed in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(seed.bytes())


if __name__ == "__main__":
    main()
