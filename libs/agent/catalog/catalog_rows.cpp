// The rows of the tool catalogue: names, titles, kinds, access classes, the descriptions and examples
// agents read. The texts are part of the agent-facing interface; change them only on purpose.
#include <array>
#include <string_view>

#include "agent/catalog/catalog.hpp"

namespace tavrin::agent {
namespace {

// The position of a row is its place in the catalogue, so moving a row changes the order seen by
// everything that enumerates the tools. The designated initialisers must follow the field order of
// ToolRow. To add a tool, insert its row and raise kToolCount in the header together: 55 rows with
// a count of 54 are too many initialisers and do not compile, while 54 rows with a count of 55
// leave a last row of default values, which the check below the table rejects. The numbers in the
// comments are for readers only and need renumbering by hand.
constexpr std::array<ToolRow, kToolCount> kRows{{
    // 1
    {
        .name = "get_project",
        .title = "查看工程",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = true,
        .arguments = "NoArgs",
        .description =
            "Start here. The whole project at a glance, one line per object: tempo, meter, key, swing, song "
            "length; channels (id, name, sound, mixer track, gain); patterns (which channel has steps or "
            "notes); the playlist in arrange syntax; mixer strips with effects.",
        .example = "{}",
    },
    // 2
    {
        .name = "get_pattern",
        .title = "读谱",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = true,
        .arguments = "GetPatternArgs",
        .description =
            "Read one pattern as text. Drum rows are step strings (16 characters per 4/4 bar: x hit, X "
            "accent, g ghost, . rest, 2/3/4 roll; bars separated by |, `*4` = four identical bars). Melodic "
            "rows are shorthand notation (`A3:4 C4:8 E4:8 [A3 C4 E4]:2 r:4 |`, :4 quarter, :8 eighth, v96 "
            "velocity, `~G2:8` slide note, a leading `≈` = only approximate); notes on a drum row that are "
            "not step rolls are shown as notation too. Ends with the chords recognised bar by bar. `bars: "
            "\"5-8\"` reads part of it; `format: \"json\"` gives notes as objects (costly).",
        .example = "{\"pattern\":\"p1\"}",
    },
    // 3
    {
        .name = "get_mixer",
        .title = "查看混音台",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "GetMixerArgs",
        .description =
            "Mixer strips: fader (dB), pan (-1..1), mute, solo, what feeds it (channels, and strips routed "
            "into it as a bus: `← ch1,m2`), routing (`→ m8 \"Drum Bus\"` output to a bus, `sends: m9 "
            "\"混响\" "
            "-12dB pre`, `[send]` = a send track), and the effect chain with the parameters that differ from "
            "the defaults (`sidechain←m1` = a compressor triggered by strip 1). `all: true` also lists "
            "unused strips.",
        .example = "{}",
    },
    // 4
    {
        .name = "list_sounds",
        .title = "找音色",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = true,
        .arguments = "ListSoundsArgs",
        .description =
            "Find sounds for add_channel / set_instrument. Ids: drums/kick (factory drum kit), synth/Sub "
            "Bass (synth presets), sf/0/4 (SoundFont bank/program, General MIDI), factory/Wobble 1/8 and "
            "user/<name> (instrument presets: factory and saved by the user with save_preset). `query` "
            "searches names and categories (English), `kind` is drums, synth, sf, factory or user. Without a "
            "query: all drums and synth presets, and how many SoundFont presets there are.",
        .example = "{\"query\":\"piano\"}",
    },
    // 5
    {
        .name = "get_params",
        .title = "查看参数",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "GetParamsArgs",
        .description =
            "The parameter table of a channel's instrument (`channel`), of an effect (`effect`), or of an "
            "effect kind before adding it (`kind`: eq, filter, delay, reverb, distortion, compressor, "
            "limiter, timefx, multiband, saturation, width, transient, sweeten, volshaper): id, range, unit, "
            "default, choices, and the current value. Use the ids with set_params and set_effects.",
        .example = "{\"effect\":\"fx1\"}",
    },
    // 6
    {
        .name = "what_changed",
        .title = "查看变化",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "WhatChangedArgs",
        .description =
            "What changed in the project since a revision you saw (`since`), one line per object: + added, - "
            "removed, ~ changed. Use it after an edit was refused as stale, or to see what the human did.",
        .example = "{\"since\":12}",
    },
    // 7
    {
        .name = "get_recent_played",
        .title = "读最近弹奏",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "RecentPlayedArgs",
        .description =
            "What the human played on the computer keyboard (键盘弹琴) in the last five minutes, oldest "
            "first: "
            "pitch, velocity, which channel, start and length in beats from the first note at the project "
            "tempo (played freely, not on the grid), and when (seconds ago, unix_ms). Use it to take a "
            "melody the human hummed on the keys and rework it with the theory tools or write_notes. "
            "`seconds` keeps only the latest part, `channel` one channel, `format: \"json\"` gives objects.",
        .example = "{\"seconds\":60}",
    },
    // 8
    {
        .name = "set_project",
        .title = "工程设置",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = true,
        .arguments = "SetProjectArgs",
        .description =
            "Project settings: name, tempo_bpm (20–999), key (\"A minor\", \"F# dorian\", \"C major "
            "pentatonic\"; null clears), swing (0 straight – 1 full triplet feel on sixteenths), meter "
            "(\"4/4\", \"3/4\", \"6/8\"), loop (bars, e.g. \"1-8\"; null clears). Fields left out stay.",
        .example = "{\"tempo_bpm\":90,\"key\":\"A minor\",\"swing\":0.3}",
    },
    // 9
    {
        .name = "add_channel",
        .title = "添加通道",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = true,
        .arguments = "AddChannelArgs",
        .description =
            "Add a channel (an instrument row). `sound` is an id from list_sounds: drums/kick, drums/snare, "
            "drums/hat-closed, drums/clap…, synth/<preset>, sf/<bank>/<program> or sf/<name>. Returns the "
            "channel id. mixer_track is 1-based (default: next free strip); gain_db in dB, pan -1..1.",
        .example = "{\"sound\":\"synth/Sub Bass\",\"name\":\"Bass\",\"mixer_track\":2}",
    },
    // 10
    {
        .name = "set_channel",
        .title = "修改通道",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetChannelArgs",
        .description =
            "Change a channel: name, gain_db (dB, -96..6), pan (-1 left..1 right), mute, solo, mixer_track "
            "(1-based), color (#rrggbb), index (position in the rack, from 1). Fields left out stay.",
        .example = "{\"channel\":\"ch2\",\"gain_db\":-4,\"pan\":0.2}",
    },
    // 11
    {
        .name = "set_instrument",
        .title = "换音色",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetInstrumentArgs",
        .description = "Replace a channel's sound; its notes stay. `sound` is an id from list_sounds.",
        .example = "{\"channel\":\"ch2\",\"sound\":\"sf/0/33\"}",
    },
    // 12
    {
        .name = "add_pattern",
        .title = "添加 Pattern",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "AddPatternArgs",
        .description =
            "Add an empty pattern (`bars` long, default 1), or with `copy_of` a copy of a pattern with all "
            "its rows. Returns the pattern id.",
        .example = "{\"name\":\"Verse\",\"bars\":4}",
    },
    // 13
    {
        .name = "set_pattern",
        .title = "修改 Pattern",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetPatternArgs",
        .description =
            "Rename or resize a pattern (bars 1–64). Shortening drops what lies beyond the new end, with a "
            "warning.",
        .example = "{\"pattern\":\"p1\",\"bars\":4}",
    },
    // 14
    {
        .name = "remove",
        .title = "删除",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "RemoveArgs",
        .description =
            "Remove channels (with their rows in every pattern), patterns (with their clips on the "
            "playlist), the rows of a pattern (`rows: {pattern, channels}` clears those channels' steps and "
            "notes in it) or automation (`automation: [{clip:\"clip14\"}, {pattern:\"p2\", "
            "target:{channel:\"ch4\", param:\"flt_cutoff\"}}, {target:{mixer:\"master\", "
            "param:\"volume\"}}]`). Undoable.",
        .example = "{\"channels\":[\"ch5\"]}",
    },
    // 15
    {
        .name = "arrange",
        .title = "编排播放列表",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = true,
        .arguments = "ArrangeArgs",
        .description =
            "Lay patterns out on the playlist with text, one line per playlist track: `<track>: item | item "
            "…`, items placed one after another from bar 1. Items: `p1` (pattern id or name), `p1 x4` (four "
            "times in a row), `_ x2` (two empty bars), `p1@9` (at bar 9), `p1/2` (clip is 2 bars long). Each "
            "line replaces everything on that track; tracks not named are untouched; a line with nothing "
            "after the colon clears the track. Section lines `## 前奏 @1` (`@9:3` = bar 9 beat 3) declare "
            "the "
            "song's sections: when the text has any, they replace all section markers. All patterns sound "
            "together, so one track is enough for a simple song.",
        .example = "{\"text\":\"1: p1 x4 | p2 x4\\n2: _ x4 | p3 x4\"}",
    },
    // 16
    {
        .name = "set_markers",
        .title = "设置段落标记",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetMarkersArgs",
        .description =
            "Declare every section marker of the song, in any order: each {at, name, color?, kind?}; `at` is "
            "a bar from 1 or \"bar:beat\". A section lasts until the next marker (get_project lists each "
            "with its bars, so \"Drop 2\" → bars 25-32). kind \"loop_start\" marks where a loop starts. The "
            "list replaces what was there (empty clears); running it twice changes nothing. arrange text can "
            "also carry sections: `## 前奏 @1`.",
        .example = "{\"markers\":[{\"at\":1,\"name\":\"前奏\"},{\"at\":9,\"name\":\"Drop "
                   "1\"},{\"at\":25,\"name\":\"Drop 2\"}]}",
    },
    // 17
    {
        .name = "set_playlist_track",
        .title = "改播放列表轨道",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetPlaylistTrackArgs",
        .description =
            "Rename, mute, move or remove a playlist track (`track` from 1): name, mute, move_to (new place "
            "from 1; its clips go with it), remove: true (the track and every clip on it). `add: true` "
            "(without track) adds a track at the end or at move_to.",
        .example = "{\"track\":2,\"name\":\"Drums\"}",
    },
    // 18
    {
        .name = "set_mixer",
        .title = "调混音台",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetMixerArgs",
        .description =
            "Change a mixer strip: `track` is 1-based, \"master\" or the strip's name; fader_db (dB, "
            "-96..6), pan (-1..1), mute, solo, name. `add: true` (without track) adds a strip at the end. "
            "Routing: `output` sends the strip into another strip (a bus, e.g. drums into \"Drum Bus\") "
            "instead of the master (\"master\" undoes it); `sends` [{to, level_db, pre?, remove?}] copies "
            "the strip into send tracks — a new song has 混响 (reverb) and 延迟 (delay), fully wet: put "
            "reverb "
            "and delay there rather than on each strip; post-fader unless pre: true; only the listed sends "
            "change. `is_send` marks a send track. A route that would make a loop is refused with the strips "
            "named. `mix_lock: true` keeps mix_assist away from a strip (or the master) the human considers "
            "finished.",
        .example = "{\"track\":1,\"fader_db\":-3,\"name\":\"Drums\"}",
    },
    // 19
    {
        .name = "set_effects",
        .title = "设置效果链",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetEffectsArgs",
        .description =
            "Declare the whole effect chain of a mixer strip, in order: each entry is {kind, params?, "
            "enabled?}. Kinds: eq, filter, delay, reverb, distortion, compressor, limiter, timefx, multiband "
            "(3 bands, downward and upward), saturation (tape, tube, hard, fold), width (stereo width 0-200 "
            "%, mono bass), transient (attack, sustain), sweeten (好听化: one amount drives multiband + "
            "saturation + limiter), volshaper (Volume Shaper: a gain curve every 1/16, 1/8, 1/4, 1/2 or bar, "
            "locked to the beat — sidechain pumping without a trigger; `preset` Pump 1/4, Pump 1/8, Gate). A "
            "compressor's `sidechain` names its trigger strip (\"Kick\", 1, or \"none\"): it ducks when that "
            "strip plays. Parameters left out are at their defaults; choices can be given by name. "
            "multiband, saturation, width, transient and sweeten take `preset` (a factory preset by name, "
            "listed by get_params {kind}); parameters given with it override it. timefx (16 steps per bar) "
            "takes `pattern` (\"....RRRR....SSSS\": . normal, R repeat, B reverse, H half speed, S tape "
            "stop, G gate) and/or `preset`. The chain replaces what was there (an empty list clears it); "
            "running it twice changes nothing. Parameter ids and ranges: get_params {kind}.",
        .example = "{\"track\":\"master\",\"effects\":[{\"kind\":\"compressor\",\"params\":{\"threshold\":-"
                   "18,\"ratio\":3}},{\"kind\":\"limiter\"}]}",
    },
    // 20
    {
        .name = "set_params",
        .title = "调参数",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "SetParamsArgs",
        .description =
            "Change some parameters of a channel's instrument (`channel`) or of an effect (`effect`), by id; "
            "the others stay. Values are in the unit of the table (get_params); choices can be given by "
            "name; out-of-range values are clamped with a warning. `enabled` switches an effect on or off. A "
            "compressor's `sidechain` takes a strip name or number (\"Kick\", 1) or \"none\"; a trigger that "
            "would make a routing loop is refused. A volshaper takes `preset`.",
        .example = "{\"effect\":\"fx1\",\"params\":{\"mix\":25,\"decay\":2.5}}",
    },
    // 21
    {
        .name = "automate",
        .title = "写自动化",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "AutomateArgs",
        .description =
            "Draw a parameter over time (automation). target: {channel, param} (an instrument parameter from "
            "get_params, or the channel's `volume` / `pan`), {effect: \"fx1\", param} or {mixer: "
            "2|\"master\", param: \"volume\"|\"pan\"}. where \"pattern\" (give `pattern`): a lane that "
            "repeats wherever the pattern plays — the way to change a wobble's LFO rate inside a held note "
            "(lfo_div \"1/8\" → \"1/16\", hold); `bars` writes part of the pattern, the rest of the lane "
            "stays. where \"song\" (give `bars` of the song): a clip on the playlist (track from 1, default "
            "the first free one); calling again for the same bars replaces it. Either `points` [{at: "
            "\"bar:beat\" (in the pattern, or of the song), value (the parameter's unit, choices by name), "
            "shape: linear|curve|stairs|hold, tension -1..1}] or `shape` {type: "
            "rise|fall|sine|triangle|square|steps, low, high, rate (\"1/8\", \"1/16T\", \"1/8D\", \"1 "
            "bar\"), curve}. Values glide on the knob's own curve (log for cutoff). Before automation starts "
            "the stored value plays; after it, the last value holds. `enabled: false` switches it off. A "
            "person turning the knob during playback takes over until stop.",
        .example = "{\"target\":{\"channel\":\"Bass\",\"param\":\"lfo_div\"},\"pattern\":\"p2\",\"points\":[{"
                   "\"at\":\"1:1\",\"value\":\"1/8\",\"shape\":\"hold\"},{\"at\":\"1:3\",\"value\":\"1/"
                   "16\",\"shape\":\"hold\"},{\"at\":\"2:1\",\"value\":\"1/4\"}]}",
    },
    // 22
    {
        .name = "get_automation",
        .title = "读自动化",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "GetAutomationArgs",
        .description =
            "Every automation lane (in patterns) and clip (on the playlist), one per line: where, target "
            "(ch4.flt_cutoff, m2.volume, fx1.mix), range or choices, and the points as \"bar:beat value "
            "shape\" (lane positions in the pattern, clip positions in the song). Filter by `target` or "
            "`pattern`; `format: \"json\"` gives objects. Delete with remove "
            "{automation:[{clip}|{pattern,target}|{target}]}.",
        .example = "{\"pattern\":\"p2\"}",
    },
    // 23
    {
        .name = "set_steps",
        .title = "写步进",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = true,
        .arguments = "SetStepsArgs",
        .description =
            "Write step-sequencer rows, one line per row: `<row>: <steps>`. A row is a channel id (ch1), a "
            "channel name, or a drum letter (K kick, S snare, C clap, H closed hat, O open hat, R rim, "
            "T1/T2/T3 toms, CR crash, RD ride, P percussion); a drum letter with no channel yet creates one "
            "with the factory sound. Steps are sixteenths, 16 per 4/4 bar: x hit (velocity 100), X accent "
            "(120), g ghost (40), . rest, 2/3/4 a roll inside the step; | and spaces are ignored. A string "
            "shorter than the pattern loops when its length divides it; a longer one grows the pattern. Each "
            "line replaces that row's steps.",
        .example = "{\"pattern\":\"p1\",\"rows\":\"K: x...x...x...x...\\nS: ....x.......x...\\nH: "
                   "x.x.x.x.x.x.x.x.\"}",
    },
    // 24
    {
        .name = "write_notes",
        .title = "写音符",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = true,
        .arguments = "WriteNotesArgs",
        .description =
            "Write notes in shorthand notation, replacing everything of that channel in `bars` (default: the "
            "whole pattern); running it twice gives the same result. Notation: `C4:4` pitch and length (:1 "
            "whole, :2 half, :4 quarter, :8 eighth, :16; `.` dotted, `t` triplet, `+` tie as in :2+8); a "
            "note without a length repeats the last one; `r:4` rest; `[C4 E4 G4]:2` chord; `{Am7}:1` chord "
            "by name; `v96` velocity 1–127 from here on; `!` accent; `|` bar line (checked); `;` starts a "
            "second voice from the beginning; `( … )*4` repeat; `~G2:8` a slide note (glued `~`): it starts "
            "no note but glides the note sounding when it starts (or ending right there) to its pitch over "
            "its length (`C2:4 ~G2:8` = a quarter C2 that slides up to G2; works on synth, SoundFont and "
            "sampler). The text starts at the first bar of `bars`. A text longer than the pattern grows the "
            "pattern.",
        .example =
            "{\"pattern\":\"p1\",\"channel\":\"ch3\",\"notes\":\"v90 A3:8 C4 E4 A4:4 r:4 | [F3 A3 C4]:1 |\"}",
    },
    // 25
    {
        .name = "edit_notes",
        .title = "批改音符",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "EditNotesArgs",
        .description =
            "Change all notes of a channel that match conditions (bars, pitch \"C2-C4\", velocity \"1-60\"), "
            "in one go: transpose (semitones), velocity_scale, length_scale, quantize (\"1/16\", \"1/8\", "
            "\"1/8t\"; quantize_strength 0–1), humanize {timing_ms, velocity, seed}, slide (true makes them "
            "slide notes, false ordinary notes), delete. Several actions apply in that order. Returns how "
            "many notes matched.",
        .example = "{\"pattern\":\"p1\",\"channel\":\"ch2\",\"bars\":\"5-8\",\"transpose\":12,\"velocity_"
                   "scale\":0.8}",
    },
    // 26
    {
        .name = "theory_render",
        .title = "乐理生成",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = true,
        .arguments = "",
        .description =
            "Expand a music-theory recipe into notes, deterministically (same input, same output). Recipe "
            "types: chords (block chords from a progression: numerals \"i-VI-III-VII\" or symbols \"Am F C "
            "G\"), bass (pattern: root_whole, root_eighths, root_fifth, octave, offbeat, tresillo, "
            "syncopated, walking…), arp, comp (texture: block, offbeat_stab, broken, alberti, pad, strum…), "
            "drums (style: house, techno, lofi, boom_bap, trap, funk, rock, dnb…), euclid, melody (your own "
            "notation, with transpose/humanize), steps. With `into: {pattern, channel, bars}` the notes are "
            "written there (replacing that range; the pattern grows if needed) and the recipe is remembered "
            "on the row; drums need no channel: each drum row goes to the channel with that drum sound, "
            "created if missing. Without `into` the result is returned as notation and nothing changes. Key "
            "comes from the project unless `key` is given; `seed` picks among random variations. "
            "describe_tool lists every recipe field with its default.",
        .example = "{\"recipe\":{\"type\":\"chords\",\"progression\":\"i-VI-III-VII\",\"voicing\":\"close\"},"
                   "\"into\":{\"pattern\":\"p1\",\"channel\":\"ch3\",\"bars\":\"1-4\"}}",
    },
    // 27
    {
        .name = "theory_progressions",
        .title = "查进行库",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "ProgressionsArgs",
        .description =
            "The progression library: id, numerals, mode, typical tempo, styles, a note on its sound. Filter "
            "by `style` (pop, jpop, anime, lofi, jazz, house, techno, trap, hiphop, boom_bap, funk, rock, "
            "blues, edm, guofeng…) or `query`. Use the numerals in a recipe's `progression`.",
        .example = "{\"style\":\"lofi\"}",
    },
    // 28
    {
        .name = "theory_drum_templates",
        .title = "查鼓型模板",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "DrumTemplatesArgs",
        .description =
            "Drum pattern templates by style: tempo range, suggested swing, the rows as step strings, and "
            "named variants. With `bpm` only the styles that fit that tempo. Use a style in a drums recipe, "
            "or copy rows into set_steps.",
        .example = "{\"style\":\"house\"}",
    },
    // 29
    {
        .name = "theory_analyze",
        .title = "读谱检查",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "AnalyzeArgs",
        .description =
            "Check the written notes of a pattern (level one of self-review, exact and free): per pitched "
            "channel the detected key, notes outside the project key (hints, normal in blues and lo-fi), "
            "register, density per bar, data errors; across channels the chords bar by bar and where the "
            "bass crosses above the chords. `channel` limits it to one channel.",
        .example = "{\"pattern\":\"p1\"}",
    },
    // 30
    {
        .name = "theory_parse",
        .title = "校验记谱",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "ParseArgs",
        .description =
            "Validate shorthand notation (`notes`) or step rows (`steps`) without writing anything: length "
            "in bars, number of notes, warnings (a bar line in the wrong place, a slide note with nothing "
            "sounding under it), or the errors with line, column and how to fix them.",
        .example = "{\"notes\":\"A3:4 C4:8 E4:8 A4:2 |\"}",
    },
    // 31
    {
        .name = "render",
        .title = "渲染",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = true,
        .arguments = "RenderArgs",
        .description =
            "Render offline to a WAV file (32-bit float, 48 kHz) and return its path, length in seconds, "
            "peak and a hash of the samples. Whole song by default; `bars: \"1-8\"` a range; `pattern: "
            "\"p1\"` one pattern alone. The effect tail is kept unless `tail: false`. The result has an id "
            "(r1, r2…) for analyze_audio, compare and snapshot_image.",
        .example = "{\"bars\":\"1-8\"}",
    },
    // 32
    {
        .name = "analyze_audio",
        .title = "测量音频",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = true,
        .arguments = "AnalyzeArgs",
        .description =
            "Measure a render (level two of self-review): integrated loudness (LUFS), true peak, RMS, crest, "
            "five-band energy share (low 20–120 Hz, low-mid –500, mid –2k, high-mid –6k, high –20k), stereo "
            "correlation, clipping, silence; then one line per mixer strip so you can see which strips share "
            "a band (kick and bass both in `low`). Renders the song (or `bars` / `pattern`) fresh, or "
            "measures an earlier render with `render: \"r1\"`. Numbers prove it is not broken, not that it "
            "sounds good: the result always says needs_human_listen.",
        .example = "{\"bars\":\"1-8\"}",
    },
    // 33
    {
        .name = "compare",
        .title = "对比两次渲染",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "CompareArgs",
        .description =
            "Differences between two renders (b minus a): loudness, peak, band shares, correlation, and "
            "whether the samples are identical. Defaults to the two latest renders.",
        .example = "{\"a\":\"r1\",\"b\":\"r2\"}",
    },
    // 34
    {
        .name = "snapshot_image",
        .title = "出图",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "SnapshotArgs",
        .description =
            "A picture as a PNG file (level three of self-review, a soft signal): kind piano_roll (the notes "
            "of a pattern, one colour per channel), playlist (clips on tracks over bars) or audio (waveform "
            "and spectrogram of a render; `render: \"r1\"` or a fresh one). Returns the path; `inline: true` "
            "also returns the image itself.",
        .example = "{\"kind\":\"piano_roll\",\"pattern\":\"p1\"}",
    },
    // 35
    {
        .name = "play_range",
        .title = "播放给人听",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "PlayArgs",
        .description =
            "Play through the speakers for the human to hear (level four: only a person can say whether it "
            "sounds good). Whole song, `bars`, or one `pattern`; `loop: true` repeats until stop. Without "
            "the application or a sound card it explains instead of playing.",
        .example = "{\"bars\":\"1-8\"}",
    },
    // 36
    {
        .name = "stop",
        .title = "停止播放",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "NoArgs",
        .description = "Stop the playback that play_range started. Does nothing when nothing is playing.",
        .example = "{}",
    },
    // 37
    {
        .name = "mix_check",
        .title = "混音检查",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "MixCheckArgs",
        .description =
            "Check the mix against mixing rules, from a render of every strip: per strip loudness, band "
            "shares, crest, stereo correlation, mono low end, and how far it is from its target ratio (kick "
            "= reference, bass 0 to −2 LU, snare −2, hats −9, music −5); strip pairs that play in the same "
            "band at the same time (masking: kick × bass in low); the song's loudness, true peak, crest, "
            "loudness range against the style's target (`style`: streaming −14 LUFS, edm / dubstep −8…−6, "
            "trap / hiphop −9…−7, lofi −14…−12; guessed from tempo and sounds when left out). Every finding "
            "has a reason and the tool calls that fix it (apply_ops steps), or `mix_assist {rules:[…]}` to "
            "let the assistant do it. Changes nothing.",
        .example = "{\"style\":\"edm\"}",
    },
    // 38
    {
        .name = "mix_assist",
        .title = "混音助手",
        .kind = ToolKind::custom,
        .access = Access::edits,
        .listed = false,
        .arguments = "MixAssistArgs",
        .description =
            "Mix the song by rules, each rule one separate AI undo step: sends (per-strip reverb / delay "
            "moved to the send tracks; none on kick and bass), low_cut (high-pass below the lowest note on "
            "every strip that is not kick or bass), mono_low (mono below 120 Hz where the low end is wide), "
            "kick_bass (the bass ducks under the kick: sidechain compressor, or `ducking`: volshaper / eq "
            "notch), masking (a 3 dB EQ dip on the lesser of two strips fighting in low-mid or mid), gain "
            "(faders to the target ratios, −6 dBFS headroom into the master), master (master chain … → EQ → "
            "multiband → limiter at −1 dB), loudness (limiter threshold to the style's target). `dry_run: "
            "true` returns the plan and changes nothing; the same project always gives the same plan. Muted "
            "strips and strips locked with set_mixer {mix_lock: true} are never touched. `rules` runs only "
            "some. Measures with renders, so it takes a few seconds.",
        .example = "{\"dry_run\":true}",
    },
    // 39
    {
        .name = "export",
        .title = "导出",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = true,
        .arguments = "ExportArgs",
        .description =
            "Export the song to a file: kind wav (bit_depth 16, 24 or 32 float; 16 by default), m4a (AAC, "
            "bitrate_kbps 128, 192 or 256 by default; for sharing), midi (one track per channel), or stems "
            "(one WAV per used mixer strip into the folder `path`). `bars` exports a range. Writing a new "
            "file may ask the human once; replacing an existing file needs `overwrite: true` and the human's "
            "OK, and is refused when nobody is there to ask.",
        .example = "{\"kind\":\"wav\",\"path\":\"~/Music/demo.wav\"}",
    },
    // 40
    {
        .name = "save_project",
        .title = "保存工程",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "SaveArgs",
        .description =
            "Save the project: to its own file, or to `path` (save as; the project then lives there).",
        .example = "{\"path\":\"~/Music/demo.tavrin\"}",
    },
    // 41
    {
        .name = "open_project",
        .title = "打开工程",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "OpenArgs",
        .description = "Open a project file. The undo history starts over. Returns the overview.",
        .example = "{\"path\":\"~/Music/demo.tavrin\"}",
    },
    // 42
    {
        .name = "new_project",
        .title = "新建工程",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "NewArgs",
        .description =
            "Start an empty project (120 BPM, 4/4, one empty one-bar pattern p1, eight mixer strips) with "
            "optional name, tempo_bpm, key, swing. With `path` it is saved there at once. Unsaved work of "
            "the current project is lost unless it has a file.",
        .example = "{\"name\":\"Lo-fi sketch\",\"tempo_bpm\":82,\"key\":\"D minor\"}",
    },
    // 43
    {
        .name = "save_preset",
        .title = "存预设",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "SavePresetArgs",
        .description =
            "Save a sound for later projects, outside this project: a channel's instrument with all its "
            "parameters (`channel`), one effect (`effect`: fx3), or the whole effect chain of a mixer strip "
            "(`track`: 1, 2, … or \"master\"). Give exactly one of them and a `name`. Saved presets are "
            "listed by list_presets and, for instruments, by list_sounds as user/<name>; an existing name "
            "needs `overwrite: true`.",
        .example = "{\"channel\":\"ch4\",\"name\":\"My Wobble\"}",
    },
    // 44
    {
        .name = "list_presets",
        .title = "查预设",
        .kind = ToolKind::read,
        .access = Access::read_only,
        .listed = false,
        .arguments = "ListPresetsArgs",
        .description = "Presets: factory ones (factory/<name>: Wobble 1/8, Wobble 1/16, Growl（连奏）, "
                       "Screech, 808（滑音）, "
                       "Dubstep 低音总线链, Trap 母带链) and the user's (user/<name>). Each line: id, kind "
                       "(instrument, effect, "
                       "chain) and what is inside. Filter by `kind` or `query`.",
        .example = "{\"kind\":\"instrument\"}",
    },
    // 45
    {
        .name = "delete_preset",
        .title = "删除预设",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "DeletePresetArgs",
        .description =
            "Delete one of the user's presets (user/<name> or its name; `kind` when the name is used by more "
            "than one kind). Factory presets cannot be deleted. The file moves to .trash in the presets "
            "folder.",
        .example = "{\"name\":\"user/My Wobble\"}",
    },
    // 46
    {
        .name = "rename_preset",
        .title = "预设改名",
        .kind = ToolKind::custom,
        .access = Access::other,
        .listed = false,
        .arguments = "RenamePresetArgs",
        .description =
            "Give one of the user's presets a new name (factory presets cannot be renamed). A user preset of "
            "the same kind that already has the name is replaced only with `overwrite: true`. Instrument "
            "presets are then the sound user/<new_name>.",
        .example = "{\"name\":\"user/My Wobble\",\"new_name\":\"Wobble Bass\"}",
    },
    // 47
    {
        .name = "apply_preset",
        .title = "载入预设",
        .kind = ToolKind::write,
        .access = Access::edits,
        .listed = false,
        .arguments = "ApplyPresetArgs",
        .description =
            "Apply a preset by id or name: an instrument preset to a `channel` (its sound and parameters; "
            "notes stay), an effect preset to an `effect` of the same kind (its parameters) or to a `track` "
            "(added at the end of the chain), a chain preset to a `track` (the whole chain is replaced). "
            "Effects this version does not know are skipped with a warning. Undoable like any edit.",
        .example = "{\"name\":\"factory/Wobble 1/8\",\"channel\":\"ch4\"}",
    },
    // 48
    {
        .name = "apply_ops",
        .title = "批量修改",
        .kind = ToolKind::custom,
        .access = Access::edits,
        .listed = true,
        .arguments = "",
        .description =
            "Several edits as one: all succeed or none is applied, and it is one undo step and one round "
            "trip. Each entry is {\"tool\": <edit tool>, …its arguments}. A later step can use what an "
            "earlier one created: \"$0.channel\" is the `channel` field of step 0's result, \"$2.pattern\" "
            "the pattern of step 2 (also inside a text: \"1: $2.pattern x4\"). Every edit tool can be a step "
            "(not render, export, undo).",
        .example = "{\"label\":\"鼓和贝斯\",\"ops\":[{\"tool\":\"add_channel\",\"sound\":\"synth/Sub "
                   "Bass\"},{\"tool\":\"theory_render\",\"recipe\":{\"type\":\"bass\",\"progression\":\"i-VI-"
                   "III-VII\"},\"into\":{\"pattern\":\"p1\",\"channel\":\"$0.channel\",\"bars\":\"1-4\"}}]}",
    },
    // 49
    {
        .name = "undo",
        .title = "撤销",
        .kind = ToolKind::custom,
        .access = Access::edits,
        .listed = false,
        .arguments = "UndoArgs",
        .description =
            "Undo the latest step of the shared history (yours or the human's): check `recent` in the "
            "result. `steps` undoes several.",
        .example = "{}",
    },
    // 50
    {
        .name = "redo",
        .title = "重做",
        .kind = ToolKind::custom,
        .access = Access::edits,
        .listed = false,
        .arguments = "UndoArgs",
        .description =
            "Redo what was just undone (`steps` redoes several). Any new edit empties the redo list.",
        .example = "{}",
    },
    // 51
    {
        .name = "undo_ai",
        .title = "撤销 AI 的修改",
        .kind = ToolKind::custom,
        .access = Access::edits,
        .listed = false,
        .arguments = "UndoAiArgs",
        .description =
            "Undo the whole latest run of AI edits in one go. Refused when the human edited after them, "
            "unless `include_later_human: true` (which undoes those hand edits too).",
        .example = "{}",
    },
    // 52
    {
        .name = "find_capability",
        .title = "找工具",
        .kind = ToolKind::custom,
        .access = Access::read_only,
        .listed = true,
        .arguments = "FindArgs",
        .description =
            "Find tools for a task, in Chinese or English (加混响, 鼓太吵, 换调, write a bassline, export "
            "stems): "
            "ranked tools with a one-line purpose and a recipe. An empty query returns the whole directory.",
        .example = "{\"query\":\"加混响\"}",
    },
    // 53
    {
        .name = "describe_tool",
        .title = "看工具参数",
        .kind = ToolKind::custom,
        .access = Access::read_only,
        .listed = true,
        .arguments = "DescribeArgs",
        .description =
            "Exact arguments (JSON Schema), an example and the full description of tools by name. Read it "
            "before the first call of a tool that is not in tools/list.",
        .example = "{\"names\":[\"set_effects\"]}",
    },
    // 54
    {
        .name = "call_tool",
        .title = "调用工具",
        .kind = ToolKind::custom,
        .access = Access::read_only,
        .listed = true,
        .arguments = "CallToolArgs",
        .description =
            "Call any tool by name, for clients that can only call what tools/list shows: {name, arguments}. "
            "The same as calling the tool directly.",
        .example = "{\"name\":\"set_mixer\",\"arguments\":{\"track\":1,\"fader_db\":-3}}",
    },
}};

// The shape of the table, checked while compiling: distinct names; read rows are read-only and write
// rows editing; every row has its texts.
constexpr bool rows_are_sound() {
  // Runs in the compiler, over the finished array, so a broken row costs nothing at run time and
  // cannot reach a running program. It covers only what the row itself can show. Whether
  // `arguments` names the right type, whether `example` is valid JSON for that type, and whether a
  // handler of the stated kind exists are not examined here; the handler's form is compared later,
  // in `to_spec`.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const ToolRow& row = kRows[i];
    // Also catches a table shorter than kToolCount, since the unfilled rows at its end have empty
    // texts. `arguments` is left out on purpose of the rule: theory_render and apply_ops have
    // hand-built schemas and leave it empty, so an empty value cannot be told from a forgotten one
    // here. Only emptiness is tested, so the joined pieces of a long description still need their
    // own spaces at the breaks: "song " followed by "length" reads as two words, while "song"
    // followed by "length" would run together.
    if (row.name.empty() || row.title.empty() || row.description.empty() || row.example.empty()) return false;
    // Guards against a forgotten `.kind` too, because the field defaults to read. If set_mixer
    // lost its kind, it would be a read row with Access::edits and fail here. A custom row with
    // read-only access, such as describe_tool, would still pass after the same slip; that one
    // comes to light in `to_spec`, where its custom handler no longer matches the row.
    if (row.kind == ToolKind::read && row.access != Access::read_only) return false;
    // A write row that omits `.access` gets the default read_only and fails here, so an editing
    // tool cannot be published as read-only by leaving the field out. Custom rows have no such
    // rule because their access really varies: render has other, mix_assist has edits and
    // find_capability has read_only. For a custom row the access class must therefore be chosen
    // with care, since nothing here checks it.
    if (row.kind == ToolKind::write && row.access != Access::edits) return false;
    // Comparing only with earlier rows visits each pair once and keeps a row from being compared
    // with itself; for 54 rows that is 54 × 53 / 2 = 1431 comparisons. Row 0 has no earlier row
    // and skips the loop. Names must be distinct because `find_row` returns the first match: a
    // second row with the same name would still be enumerated, yet lookup could not reach it. The
    // comparison is exact, so names that differ only in case count as different.
    for (std::size_t j = 0; j < i; ++j)
      if (kRows[j].name == row.name) return false;
  }
  // Reached only after each row has passed its own checks and has been compared with the rows
  // before it. An empty table would also give true, but the array's size is fixed by kToolCount.
  return true;
}
// Makes the check binding: without this line the function would be compiled but its answer
// ignored. A failure stops the build without saying which row or rule is at fault, because the
// function returns only true or false. The place to look is the row edited last: an empty text, a
// name used twice, or a kind and access that do not go together. It has to stand after both the
// table and the function, since it needs their full definitions.
static_assert(rows_are_sound());

}  // namespace

// The way out of this file for the table, which is local to it; `find_row` and `assemble` both
// read the rows through here. The span owns nothing and copies nothing. It points at a constant
// with static storage, as do the string views in the rows, so spans, row pointers and texts taken
// from it stay valid until the program ends. The table is a compile-time constant, so it is ready
// even for code that runs during the start-up of other static objects.
std::span<const ToolRow, kToolCount> tool_rows() noexcept {
  // The array converts to the span implicitly. The count is part of both types, so a return type
  // with a different extent would not compile, and callers get the size as a constant instead of
  // having to check it.
  return kRows;
}

}  // namespace tavrin::agent
