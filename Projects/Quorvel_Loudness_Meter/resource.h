#pragma once
// The meter's identity, fixed once: hosts store these codes in their
// projects and find the component by them, so they never change.

#define PLUG_NAME "Quorvel Loudness Meter BETA"
#define PLUG_MFR "Quorvel"
#define PLUG_CLASS_NAME Quorvel_Loudness_Meter
#define PLUG_VERSION 0x10500
#define PLUG_VERSION_STR "1.5.0"

// AudioUnit component description as four-character codes, written as
// numbers (first character in the high byte) to keep multi-char literals out.
#define PLUG_TYPE_CODE 0x61756678 /* 'aufx' */
#define PLUG_UNIQUE_ID 0x514C4D74 /* 'QLMt' */
#define PLUG_MFR_ID 0x5172766C /* 'Qrvl' */

#define BUNDLE_ID "com.quorvel.audiounit.Quorvel_Loudness_Meter"
#define VIEW_FACTORY_CLASS "Quorvel_Loudness_Meter_View"
#define PLUG_ENTRY Quorvel_Loudness_Meter_Entry
#define PLUG_VIEW_ENTRY Quorvel_Loudness_Meter_ViewEntry
#define PLUG_ENTRY_STR "Quorvel_Loudness_Meter_Entry"
#define PLUG_VIEW_ENTRY_STR "Quorvel_Loudness_Meter_ViewEntry"

#define PLUG_CHANNEL_IO "1-1 2-2 6-6"
#define PLUG_LATENCY 0
#define PLUG_DOES_MIDI 0
#define PLUG_DOES_STATE_CHUNKS 1
#define PLUG_IS_INST 0

#define GUI_WIDTH 1050
#define GUI_HEIGHT 600
