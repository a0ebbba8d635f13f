// The commands the burn page never issues but a person at the console may: version,
// disc, image and drive information, speeds, audio formats, the audio configuration
// and reading audio tracks. Engine thread only; each prints what the library answers
// and returns its EXITCODE in an EngineResult.
#pragma once

#include "burn/EngineResult.h"

struct EngineRun;
struct NeroCDInfo;

// Prints this program's version and the library's ("Nero API version %d.%d.%d.%d\n\n",
// or "Could not retrieve version information from NeroAPI!\n"); 0.
EngineResult ShowVersion();

// Prints the disc information record.
void PrintDiscInformation(const NeroCDInfo& info);

// --cdinfo: reads the open device's disc information into the run; 18 when it cannot.
EngineResult ShowDiscInformation(EngineRun& run);

// --imageinfo: the same for the image information file; 18 when it cannot be read.
EngineResult ShowImageInformation(EngineRun& run);

// --driveinfo: the chosen drive's record; 11 when the name matches no drive.
EngineResult ShowDriveInformation(EngineRun& run);

// --get_speeds: the read and write speeds of the open device; 11 when the library
// gives neither, and when the name matches no drive.
EngineResult ShowSpeeds(EngineRun& run);

// --listformats: the audio formats of the library; 2 when it gives none.
EngineResult ListAudioFormats(EngineRun& run);

// --internal: the configuration of audio target type 8; 2 when there is none.
EngineResult ConfigureAudioTarget(EngineRun& run);

// --read: extracts every track named by a track number option into its file (".wav"
// a WAV file, ".pcm" raw data): 18 when the disc cannot be read, 19 for a track the
// disc lacks, 20 for another file type, 21 when the extraction fails.
EngineResult ReadAudioTracks(EngineRun& run);
