/*
 * Finds the tools that fit a request in Chinese or English and ranks them. find adds up two
 * sources in one Scores list: the task table, matched by keywords and carrying recipes, and
 * CapabilityIndex, matched by the words of tool names, argument names and descriptions. The
 * categories give a small bonus in the ranking and a label in the reply. The query-only find keeps
 * an index for the installed catalogue and rebuilds it when another one is installed; hits_json
 * then turns the ranked hits into the reply.
 */
#include "agent/catalog/capability.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "agent/args.hpp"
#include "base/text.hpp"
#include "model/effect_kind.hpp"
#include "model/mixfx.hpp"

namespace tavrin::agent::discover {

namespace {

// The multiband factory preset that lifts quiet detail and holds peaks (the first multiband preset).
std::string multiband_preset_name() {
  auto presets = model::mixfx::fx_presets(model::EffectKind::Multiband);
  // Without presets the name stays empty, since front() on an empty list is undefined; the recipes
  // are then built around an empty name.
  if (presets.empty()) return std::string();
  return std::string(presets.front().name);
}

// The name goes in three times: as the preset parameter, in the explanation and at the head of the
// preset list. The other two names in that list are fixed text and have to be kept in step with
// the factory presets by hand.
std::string multiband_recipe(const std::string& p) {
  return "set_effects {track, effects:[…existing…, {kind:\"multiband\",params:{preset:\"" + p +
         "\",depth:30}}]}: " + p +
         " lifts tails and details (upward) and holds peaks (downward) in three bands; depth 20-50 % is "
         "usual. Per "
         "band (low_, mid_, high_): threshold, ratio, upward, attack, release, gain; xover_low, xover_high. "
         "Presets: " +
         p + ", 温和粘合, 低频收紧";
}

// Here the name appears only in the explanation; the call itself puts sweeten before limiter on
// the master strip.
std::string sweeten_recipe(const std::string& p) {
  return "set_effects {track:\"master\", effects:[{kind:\"sweeten\",params:{amount:40}}, "
         "{kind:\"limiter\"}]}: one "
         "amount drives multiband (" +
         p +
         ") + tape saturation + limiter. Louder is not better: compare with analyze_audio before and after, "
         "and "
         "trim `output` until the loudness is the same before judging";
}

// Each row holds keywords, tools and a recipe. The order of the tools matters: find gives the
// first one the full task score plus 6 and the others about half, so the tool that does the main
// work belongs in front. A keyword may stand in several rows, as "wobble" does in 12 and 33; each
// row is then scored separately. A tool name must be spelled as in the catalogue, or hits_json
// drops the hit.
std::vector<Task> make_table() {
  // Looked up once and used by rows 21 and 24, so both recipes name the same preset.
  const std::string p = multiband_preset_name();
  return {
      // 1
      {{"从零", "做一段", "写一首", "来一段", "新歌", "from scratch", "make a beat", "new song", "beat"},
       {"new_project", "theory_render", "add_channel", "arrange", "render"},
       "new_project {tempo_bpm, key} → apply_ops [add_channel ×N, theory_render drums / chords / bass with "
       "into] → write_notes for the melody → arrange {text:\"1: p1 x4\"} → get_pattern + theory_analyze → "
       "analyze_audio → play_range and ask the human"},
      // 2
      {{"鼓", "鼓点", "节奏", "底鼓", "军鼓", "镲", "drums", "drum", "kick", "snare", "hat", "groove"},
       {"theory_render", "set_steps", "theory_drum_templates"},
       "theory_render {recipe:{type:\"drums\",style:\"house\"}, into:{pattern:\"p1\"}} creates the drum "
       "channels it needs; then touch up single rows with set_steps {rows:\"K: x...x...x...x...\"}. Styles "
       "and their rows: theory_drum_templates"},
      // 3
      {{"和弦", "进行", "和声", "chords", "chord", "progression", "harmony"},
       {"theory_render", "theory_progressions"},
       "theory_progressions {style} to pick numerals → theory_render "
       "{recipe:{type:\"chords\",progression:\"i-VI-III-VII\",voicing:\"close\"}, "
       "into:{pattern,channel,bars}}"},
      // 4
      {{"贝斯", "低音", "bass", "bassline"},
       {"theory_render"},
       "theory_render {recipe:{type:\"bass\",progression:<same as the "
       "chords>,pattern:\"root_eighths\"|\"octave\"|\"syncopated\"|\"walking\"}, "
       "into:{pattern,channel,bars}} on a channel with a bass sound (synth/Sub Bass, sf/0/33)"},
      // 5
      {{"旋律", "主旋律", "写旋律", "melody", "lead", "topline"},
       {"write_notes", "theory_parse", "edit_notes"},
       "write_notes {pattern, channel, notes:\"v96 A4:8 C5 E5:4 r:8 …|\"}: stay on chord tones on strong "
       "beats; theory_parse first if unsure; theory_analyze afterwards for out-of-key notes"},
      // 6
      {{"琶音", "分解和弦", "arp", "arpeggio"},
       {"theory_render"},
       "theory_render {recipe:{type:\"arp\",progression,mode:\"up\"|\"updown\",rate:\"1/16\",octaves:2}, "
       "into}"},
      // 7
      {{"伴奏", "织体", "扫弦", "铺底", "pad", "comp", "strum", "accompaniment"},
       {"theory_render"},
       "theory_render "
       "{recipe:{type:\"comp\",progression,texture:\"offbeat_stab\"|\"broken\"|\"pad\"|\"strum\"}, into}"},
      // 8
      {{"欧几里得", "euclid", "euclidean", "polyrhythm"},
       {"theory_render"},
       "theory_render {recipe:{type:\"euclid\",hits:3,steps:8,pitch:36}, into:{pattern, channel:<a drum "
       "channel>}}"},
      // 9
      {{"编排", "排歌", "结构", "段落", "播放列表", "前奏", "副歌", "arrange", "arrangement", "playlist",
        "structure", "song"},
       {"arrange", "add_pattern"},
       "one pattern per section (add_pattern {copy_of} to vary one), then arrange {text:\"1: intro | verse "
       "x2 | chorus x2\"}; a second line is a second layer starting at bar 1"},
      // 10
      {{"标记", "段落标记", "第二段", "Drop 2", "marker", "markers", "section", "sections"},
       {"set_markers", "get_project", "arrange"},
       "get_project lists markers with their bars (\"Drop 2\" bars 25-32): edit the patterns of the clips in "
       "those bars. To name the parts: set_markers {markers:[{at:1,name:\"前奏\"},{at:9,name:\"Drop 1\"}]} "
       "or section lines in arrange text: \"## 前奏 @1\""},
      // 11
      {{"轨道", "改名", "排序", "加一轨", "playlist track", "rename track", "reorder"},
       {"set_playlist_track"},
       "set_playlist_track {track:2, name:\"Drums\"} | {track:3, move_to:1} | {track:4, remove:true} (its "
       "clips go too) | {add:true, name:\"FX\"}"},
      // 12
      {{"自动化", "自动控制", "扫频", "渐强", "渐弱", "淡入", "淡出", "变速", "wobble", "automation",
        "automate", "sweep", "filter sweep", "fade", "fade in", "fade out", "riser", "build-up"},
       {"automate", "get_automation", "get_params"},
       "automate {target:{channel:\"Bass\",param:\"lfo_div\"}, pattern:\"p2\", "
       "points:[{at:\"1:1\",value:\"1/8\",shape:\"hold\"},{at:\"1:3\",value:\"1/16\",shape:\"hold\"}]} "
       "changes a wobble's rate inside the pattern (needs lfo_sync on). A filter sweep over a build-up: "
       "automate {target:{channel:\"Lead\",param:\"flt_cutoff\"}, where:\"song\", bars:\"9-16\", "
       "shape:{type:\"rise\",low:300,high:12000,curve:0.5}}. A fade-out: "
       "{target:{mixer:\"master\",param:\"volume\"}, where:\"song\", bars:\"61-64\", "
       "shape:{type:\"fall\",low:-60,high:0}}. get_automation reads it back; remove {automation:[…]} "
       "deletes"},
      // 13
      {{"混响", "空间感", "reverb", "space"},
       {"set_effects", "get_params"},
       "set_effects {track, effects:[…existing…, {kind:\"reverb\",params:{mix:20,decay:2}}]} (the list "
       "replaces the chain: repeat what should stay). get_params {kind:\"reverb\"} for ids"},
      // 14
      {{"卡带停止", "磁带停止", "stutter", "卡顿", "半速", "反向", "门限", "节奏效果", "tape stop",
        "trance gate", "timefx", "half speed", "reverse"},
       {"set_effects", "get_params"},
       "set_effects {track, effects:[…existing…, {kind:\"timefx\",params:{pattern:\"............SSSS\"}}]}: "
       "16 letters per bar (. normal, R repeat, B reverse, H half speed, S tape stop, G gate), runs of equal "
       "letters are one segment; repeat:\"1/16\", curve, smooth, mix. Or "
       "params:{preset:\"卡带停止（最后一拍）\"|\"Stutter 1/16\"|\"半速\"|\"Trance gate\"}. Only before "
       "every 8-bar drop: every:\"8 bars\" (the pattern plays in the last bar of each 8)"},
      // 15
      {{"延迟", "回声", "delay", "echo"},
       {"set_effects", "get_params"},
       "set_effects {track, effects:[{kind:\"delay\",params:{sync:1,div:\"1/8D\",feedback:35,mix:20}}]}"},
      // 16
      {{"压缩", "限幅", "响度", "太小声", "太响", "削波", "爆音", "compressor", "limiter", "loudness",
        "clipping", "louder"},
       {"analyze_audio", "set_effects", "set_mixer"},
       "analyze_audio first (LUFS, true peak, clipping). Too loud or clipping: lower faders with set_mixer, "
       "or set_effects {track:\"master\", effects:[{kind:\"limiter\"}]}. Measure again, then compare"},
      // 17
      {{"均衡", "低频", "高频", "浑浊", "发闷", "太亮", "打架", "eq", "muddy", "boomy", "harsh", "filter"},
       {"analyze_audio", "set_effects", "get_params"},
       "analyze_audio shows each strip's band shares; two strips heavy in `low` fight: set_effects {track, "
       "effects:[{kind:\"eq\",params:{…}}]} or {kind:\"filter\",params:{type:\"highpass\",cutoff:120}} on "
       "the one that is not the bass"},
      // 18
      {{"混音助手", "自动混音", "混音检查", "混一下", "帮我混", "掩蔽", "响度目标", "mix check", "mixdown",
        "auto mix", "mix assist", "masking", "mix it"},
       {"mix_check", "mix_assist"},
       "mix_check {style?} lists what breaks a mixing rule, with reasons and the calls that fix it → "
       "mix_assist {dry_run:true} shows the plan → mix_assist {} applies it as separate undo steps (undo one "
       "step to drop one rule) → mix_check again, then play_range and ask the human. Lock a finished strip "
       "first: set_mixer {track, mix_lock:true}"},
      // 19
      {{"失真", "过载", "distortion", "drive"},
       {"set_effects"},
       "set_effects {track, effects:[{kind:\"distortion\",params:{drive:…,mix:…}}]}"},
      // 20
      {{"饱和", "温暖", "磁带", "电子管", "saturation", "saturator", "warm", "tape", "tube"},
       {"set_effects", "get_params"},
       "set_effects {track, effects:[…existing…, "
       "{kind:\"saturation\",params:{type:\"tape\"|\"tube\"|\"hard\"|\"fold\",drive:6,tone:-20,bias:0,mix:"
       "100}}]} or params:{preset:\"磁带温暖\"|\"电子管推动\"|\"硬削\"|\"折返 Growl\"}. tube and bias add "
       "even harmonics; tone tilts darker (−) or brighter (+)"},
      // 21
      {{"多段压缩", "多段", "上压缩", "向上压缩", "multiband", "upward compression"},
       {"set_effects", "get_params"},
       multiband_recipe(p)},
      // 22
      {{"立体声", "宽度", "加宽", "单声道", "低频单声道", "stereo", "width", "wide", "mono", "mono bass"},
       {"set_effects", "get_params"},
       "set_effects {track, effects:[…existing…, "
       "{kind:\"width\",params:{width:150,mono_bass:1,mono_freq:120}}]}: width 0 % mono, 100 % unchanged, "
       "200 % twice as wide; mono_bass keeps everything below mono_freq mono (do it on the master or bass). "
       "Presets: 单声道, 低频单声道, 加宽, 超宽"},
      // 23
      {{"瞬态", "冲击", "起音", "拖尾", "打击感", "transient", "punch", "attack", "sustain", "snap"},
       {"set_effects", "get_params"},
       "set_effects {track, effects:[…existing…, {kind:\"transient\",params:{attack:60,sustain:-10}}]}: "
       "attack ±100 % makes hits harder or softer, sustain ±100 % longer or shorter tails (room). Presets: "
       "鼓更有冲击, 收紧尾巴, 柔化起音"},
      // 24
      {{"好听化", "好听", "润色", "更好听", "母带", "sweeten", "polish", "master", "mastering"},
       {"set_effects", "analyze_audio"},
       sweeten_recipe(p)},
      // 25
      {{"音量", "推子", "声像", "静音", "独奏", "太吵", "平衡", "volume", "level", "pan", "mute", "solo",
        "balance", "mix"},
       {"set_mixer", "set_channel", "get_mixer"},
       "set_channel {channel, gain_db, pan} for one instrument, set_mixer {track, fader_db} for a strip; dB, "
       "0 = unchanged, -6 = half the amplitude"},
      // 26
      {{"音色", "换音色", "乐器", "预置", "钢琴", "合成器", "sound", "instrument", "preset", "piano", "synth",
        "soundfont"},
       {"list_sounds", "set_instrument", "add_channel", "set_params"},
       "list_sounds {query:\"piano\"} → set_instrument {channel, sound:\"sf/0/4\"}; shape a synth with "
       "get_params {channel} and set_params {channel, params:{cutoff:…}}"},
      // 27
      {{"速度", "调", "换调", "移调", "拍号", "摇摆", "tempo", "bpm", "key", "transpose", "swing", "meter"},
       {"set_project", "edit_notes"},
       "set_project {tempo_bpm, key, swing}. Changing the key does not move notes: transpose them with "
       "edit_notes {pattern, channel, transpose:N} per pitched channel, or regenerate recipes"},
      // 28
      {{"升八度", "降八度", "力度", "量化", "人性化", "批改", "删音符", "octave", "velocity", "quantize",
        "humanize", "staccato"},
       {"edit_notes"},
       "edit_notes {pattern, channel, bars:\"5-8\", transpose:12, velocity_scale:0.8} — conditions (bars, "
       "pitch, velocity) select, actions apply in order"},
      // 29
      {{"检查", "读谱", "调外音", "跑调", "什么和弦", "check", "analyze", "out of key", "wrong notes"},
       {"theory_analyze", "get_pattern"},
       "get_pattern shows the notation and chords; theory_analyze adds key, out-of-key notes, register, "
       "density and crossings"},
      // 30
      {{"听", "渲染", "测量", "审听", "对比", "render", "listen", "measure", "bounce", "compare"},
       {"analyze_audio", "render", "compare", "play_range"},
       "render before a change and after it, then compare {a, b}; analyze_audio for the numbers; play_range "
       "for the human. The human decides whether it sounds good"},
      // 31
      {{"图", "看图", "钢琴卷帘", "频谱", "波形", "截图", "image", "picture", "piano roll", "spectrogram",
        "waveform"},
       {"snapshot_image"},
       "snapshot_image {kind:\"piano_roll\",pattern} | {kind:\"playlist\"} | {kind:\"audio\",render:\"r1\"} "
       "→ open the PNG path"},
      // 32
      {{"导出", "交付", "分轨", "bounce", "export", "wav", "midi", "stems", "mp3", "m4a", "aac"},
       {"export"},
       "export {kind:\"wav\",path} (16-bit by default), {kind:\"m4a\",path,bitrate_kbps:256} (small file to "
       "share), {kind:\"midi\",path}, {kind:\"stems\",path:<folder>}. No mp3: export m4a"},
      // 33
      {{"预设", "存预设", "我的预设", "出厂预设", "存下来", "下次再用", "preset", "presets", "save sound",
        "wobble", "growl", "808"},
       {"list_presets", "apply_preset", "save_preset"},
       "list_presets {kind} → apply_preset {name:\"factory/Wobble 1/8\", channel} | {name, track} for a "
       "chain; save_preset {channel|effect|track, name} keeps a sound for later projects; instrument presets "
       "also work as sound ids (user/<name>, factory/<name>) in add_channel"},
      // 34
      {{"保存", "打开", "新建", "工程文件", "save", "open", "load", "new project"},
       {"save_project", "open_project", "new_project"},
       "save_project {path} once, then save_project {} keeps saving there"},
      // 35
      {{"撤销", "重做", "回退", "搞砸", "undo", "redo", "revert", "rollback"},
       {"undo", "undo_ai", "redo"},
       "undo {} one step; undo_ai {} everything the AI did in its latest run. The history is shared with the "
       "human: read `recent` first"},
      // 36
      {{"批量", "一次", "原子", "batch", "atomic", "transaction"},
       {"apply_ops"},
       "apply_ops {label, ops:[{tool, …}, …]} with \"$N.field\" references between steps"},
      // 37
      {{"删除", "删掉", "清空", "remove", "delete", "clear"},
       {"remove", "edit_notes", "arrange"},
       "remove {channels:[…]} | {patterns:[…]} | {rows:{pattern, channels}}; notes: edit_notes {…, "
       "delete:true}; a playlist track: arrange {text:\"2:\"}"},
      // 38
      {{"我弹的", "刚才弹", "弹奏", "键盘弹琴", "哼", "played", "i played", "what i played", "my melody",
        "typing keyboard"},
       {"get_recent_played", "write_notes", "theory_analyze"},
       "get_recent_played {seconds:60} gives what the human played (beats from the first note, unquantized) "
       "→ round to the grid and write it with write_notes {pattern, channel, notes} → theory_analyze; rework "
       "it (harmonise, vary) with the theory tools"},
      // 39
      {{"人改了", "变化", "冲突", "过期", "stale", "changed", "conflict"},
       {"what_changed", "get_project"},
       "what_changed {since:<your revision>} lists what the human changed; redo your edit with the new "
       "revision"},
  };
}

}  // namespace

std::span<const Task> capability_table() {
  // Built on the first call, which the language makes thread-safe for a local static, and kept
  // until the program ends, so the returned span stays valid.
  static const std::vector<Task> table = make_table();
  return table;
}

std::span<const Category> categories() {
  // The names are more than labels: find gives a tool 3 extra points when the query contains its
  // category's name, so a rename changes the ranking. A new tool has to be entered here to get a
  // category at all.
  static const std::vector<Category> list = {
      {"读",
       "工程一览、读谱（步进字符串和简写记谱）、混音台、音色、参数表、变化、人用键盘弹的音",
       {"get_project", "get_pattern", "get_mixer", "list_sounds", "get_params", "what_changed",
        "get_recent_played"}},
      {"写结构",
       "工程设置、通道和音色、Pattern、播放列表编排、段落标记、播放列表轨道、混音台、效果链、参数",
       {"set_project", "add_channel", "set_channel", "set_instrument", "add_pattern", "set_pattern", "remove",
        "arrange", "set_markers", "set_playlist_track", "set_mixer", "set_effects", "set_params"}},
      {"自动化",
       "参数随时间变化（删除用 remove）：Pattern 里的自动化（随 Pattern 重复，wobble "
       "变速）、播放列表上的自动化片段；点和曲线（直线、曲线、阶梯、保持）或形状（上升、下降、正弦、三角、方"
       "波、阶梯）；读出、删除",
       {"automate", "get_automation"}},
      {"写音符",
       "三档写法里的后两档：步进字符串和简写记谱（整段覆盖）、按条件批改",
       {"set_steps", "write_notes", "edit_notes"}},
      {"乐理",
       "第一档写法：配方展开成音符（和弦、贝斯、琶音、伴奏织体、鼓、欧几里得）；进行库、鼓型模板、读谱检查、"
       "记谱校验",
       {"theory_render", "theory_progressions", "theory_drum_templates", "theory_analyze", "theory_parse"}},
      {"听",
       "离线渲染、测量（响度、峰值、频段、相关性、削波）、两次渲染对比、出图、放给人听",
       {"render", "analyze_audio", "compare", "snapshot_image", "play_range", "stop"}},
      {"混音",
       "混音助手：按混音规则检查（每轨响度和比例、频段、掩蔽、动态、立体声、低频单声道、整体响度对风格目标）"
       "，按规则自动混（发送、高通、底鼓低音避让、增益、母带链、响度），每步一个撤销",
       {"mix_check", "mix_assist"}},
      {"交付",
       "导出 WAV / M4A / MIDI / 分轨，保存、打开、新建工程",
       {"export", "save_project", "open_project", "new_project"}},
      {"预设",
       "音源预设、效果预设、效果链预设：存（工程之外，下个工程还能用）、列出（含出厂预设）、载入、改名、删除",
       {"save_preset", "list_presets", "apply_preset", "rename_preset", "delete_preset"}},
      {"通用",
       "批量（全成全败、一次撤销）、撤销重做、撤销 AI 的修改、找工具、看参数",
       {"apply_ops", "undo", "redo", "undo_ai", "find_capability", "describe_tool", "call_tool"}},
  };
  return list;
}

// The first category that lists the tool wins. The pointer goes into the static list and stays
// valid; a tool listed nowhere gives null, which both callers handle.
const Category* category_of(std::string_view tool) {
  for (const auto& c : categories())
    if (std::find(c.tools.begin(), c.tools.end(), tool) != c.tools.end()) return &c;
  return nullptr;
}

// Takes the first sentence. A dot ends it only at the end of the text or before a space, so "Moves
// by 0.5 bars. Then more." gives "Moves by 0.5 bars." Text without such a dot comes back whole,
// trimmed.
std::string purpose(std::string_view description) {
  for (std::size_t i = 0; i < description.size(); ++i) {
    if (description[i] != '.') continue;
    if (i + 1 == description.size() || description[i + 1] == ' ')
      return std::string(base::trim(description.substr(0, i + 1)));
  }
  return std::string(base::trim(description));
}

namespace {

// Compares ranges directly, so the result does not depend on the locale, and the bytes of a
// multi-byte character are simply not alphanumeric.
bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii(std::string_view text) {
  // The cast is needed where char is signed: a byte of 0x80 or more would be negative there and
  // pass the test. Empty text counts as ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool letter_or_digit(char32_t cp) {
  // Letters and numbers of every script count, so a run of Chinese characters forms one word.
  // Combining marks do not, so a separately encoded accent splits a word.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// Maximal runs of Unicode letters and digits.
std::vector<std::string> unicode_words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    // decode_utf8 moves pos past the character, so start to pos are its bytes; they are copied as
    // they stand, not encoded again.
    char32_t cp = base::decode_utf8(text, pos);
    if (letter_or_digit(cp)) {
      current.append(text.substr(start, pos - start));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  // Text that ends in a letter or digit has no separator behind its last word, which is added
  // here.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Gives at least one part, even for empty text, and an empty part between two neighbouring
// underscores. Empty parts do no harm in the scoring, because query words have at least two
// characters. The parts are views into the argument, which has to outlive them.
std::vector<std::string_view> split_underscore(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find('_', start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Lets a Chinese keyword match a query typed with gaps: "低 频" becomes "低频". Whole characters are
// decoded because the white space test takes a code point, not a byte.
std::string without_white_space(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = base::decode_utf8(text, pos);
    if (!base::is_white_space(cp)) out.append(text.substr(start, pos - start));
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The running scores: one entry per tool that some rule reached, in first-reached order.
class Scores {
 public:
  // Searches in a straight line and adds a tool with score 0 when it is new. The reference points
  // into the vector, and a later call may move the elements, so it has to be used before entry is
  // called again.
  Hit& entry(std::string_view name) {
    for (auto& h : hits_)
      if (h.name == name) return h;
    hits_.push_back(Hit{std::string(name), 0, {}});
    return hits_.back();
  }
  // Moves the list out, so it is meant for one call at the end of the scoring.
  std::vector<Hit> take() { return std::move(hits_); }

 private:
  std::vector<Hit> hits_;
};

}  // namespace

// Returns lower-case runs of ASCII letters and digits. Any other byte separates, so "用Reverb"
// gives "reverb" and "set_mixer" gives "set" and "mixer". Repeated words are kept, and each repeat
// scores again in the tool index.
std::vector<std::string> ascii_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && ascii_alnum(text[i])) ++i;
    // Single characters are dropped: "a C5 808" leaves "c5" and "808".
    if (i - start >= 2) out.push_back(base::ascii_lower(text.substr(start, i - start)));
  }
  return out;
}

CapabilityIndex::CapabilityIndex(const Catalogue& catalogue) {
  tools_.reserve(catalogue.tools.size());
  for (const auto& row : catalogue.tools) {
    IndexedTool t;
    // Lowered before it is split, because the query words it is compared with are lower-case too.
    t.desc = base::to_lower(row.description);
    // The published schema is indexed, not the tool's own, so "revision" is a searchable argument
    // of editing tools.
    Json schema = input_schema(row);
    if (auto it = schema.find("properties"); it != schema.end() && it->is_object())
      for (const auto& [key, value] : it->items()) t.props.push_back(base::to_lower(key));
    t.name = row.name;
    t.desc_words = unicode_words(t.desc);
    tools_.push_back(std::move(t));
  }
}

// Scores in two passes, first the task table, then the index. For "reverb space" row 13 matches
// both words: "reverb" is worth 10 + 6 = 16, the second match adds 4, so the task score is 20.
// set_effects stands first and gets 26, get_params gets 20 / 2 - 1 = 9. The index pass then adds
// points for names, arguments and descriptions.
std::vector<Hit> find(const CapabilityIndex& index, std::string_view query) {
  const std::string lowered = base::to_lower(base::trim(query));
  // Three forms of the query are used: lowered keeps its spaces for phrases, compact has none, for
  // Chinese keywords and tool names, and words serves exact word matches.
  const std::string compact = without_white_space(lowered);
  const std::vector<std::string> words = ascii_words(lowered);
  Scores scores;

  // Task scores.
  for (const auto& task : capability_table()) {
    std::int32_t hits = 0;
    std::int32_t best = 0;
    for (std::string_view keyword_text : task.keywords) {
      const std::string keyword = base::to_lower(keyword_text);
      bool match = false;
      // Chinese has no spaces between words, so such a keyword may occur anywhere in the compact
      // query. An ASCII keyword has to equal a whole word, which keeps "key" from matching
      // "keyboard"; one with a space, such as "tape stop", is searched as a phrase in the query
      // with its spaces.
      if (!is_ascii(keyword)) {
        match = contains(compact, keyword);
      } else {
        match = std::find(words.begin(), words.end(), keyword) != words.end() ||
                (contains(keyword, " ") && contains(lowered, keyword));
      }
      if (!match) continue;
      ++hits;
      // Longer keywords are more specific and score higher, up to six characters, so best lies
      // between 11 and 16. Characters are counted, not bytes, which would favour Chinese: "混响"
      // gives 12.
      best = std::max(best,
                      10 + static_cast<std::int32_t>(std::min<std::size_t>(base::count_chars(keyword), 6)));
    }
    if (hits == 0) continue;
    // The strongest keyword sets the score and each further match adds 4, so several weak matches
    // can outrank one strong match.
    const std::int32_t task_score = best + 4 * (hits - 1);
    for (std::size_t i = 0; i < task.tools.size(); ++i) {
      // The task score is at least 11 and the longest row has five tools, so even the last one
      // gets 11 / 2 - 4 = 1 and is not dropped below. A much longer row would bring its last tools
      // to zero or less.
      std::int32_t contribution = i == 0 ? task_score + 6 : task_score / 2 - static_cast<std::int32_t>(i);
      Hit& hit = scores.entry(task.tools[i]);
      // The best row counts, not the sum; otherwise set_effects, which stands in many rows, would
      // climb with each loosely related match.
      hit.score = std::max(hit.score, contribution);
      // The recipe is added even when the row did not raise the score, so a hit carries the
      // recipes of all its matching rows in table order.
      if (std::find(hit.recipes.begin(), hit.recipes.end(), task.recipe) == hit.recipes.end())
        hit.recipes.push_back(task.recipe);
    }
  }

  // Tool index scores.
  for (const auto& tool : index.tools()) {
    const auto name_parts = split_underscore(tool.name);
    // Tested once against the whole query, not per word. When it holds, each query word adds 12 in
    // the loop below: "set_mixer pan" has three words and brings set_mixer 36 points from its name
    // alone.
    const bool name_in_query = contains(compact, tool.name);
    for (const auto& w : words) {
      if (w == tool.name || name_in_query) {
        scores.entry(tool.name).score += 12;
      } else if (std::find(name_parts.begin(), name_parts.end(), w) != name_parts.end()) {
        // One part of the name is worth less, since tools share parts: "mixer" reaches both
        // set_mixer and get_mixer.
        scores.entry(tool.name).score += 5;
      }
      // A flag rather than a sum: a word gets its 2 points once, however many arguments it
      // matches. Parts count as well, so "tempo" finds an argument called "tempo_bpm".
      bool prop = false;
      for (const auto& p : tool.props) {
        if (p == w)
          prop = true;
        else
          for (auto part : split_underscore(p))
            if (part == w) prop = true;
        if (prop) break;
      }
      if (prop) scores.entry(tool.name).score += 2;
      // Two-letter words such as "to" or "in" occur in many descriptions and would say little
      // about the tool, so they are not looked up there.
      if (base::count_chars(w) >= 3 &&
          std::find(tool.desc_words.begin(), tool.desc_words.end(), w) != tool.desc_words.end())
        scores.entry(tool.name).score += 2;
    }
    // Added once per tool, outside the word loop. A query without any ASCII word gets nothing else
    // from this pass, so its ranking rests on the task table and this bonus.
    if (const Category* cat = category_of(tool.name); cat && contains(compact, base::to_lower(cat->name)))
      scores.entry(tool.name).score += 3;
  }

  std::vector<Hit> out;
  for (auto& hit : scores.take()) {
    if (hit.score <= 0) continue;
    // The tools that search for, describe or forward to other tools are not given as an answer,
    // even when the query names them.
    if (hit.name == "call_tool" || hit.name == "describe_tool" || hit.name == "find_capability") continue;
    out.push_back(std::move(hit));
  }
  // Ties are broken by name. Each name occurs once in the list, so the order is fully determined
  // although std::sort is not stable.
  std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.name < b.name;
  });
  return out;
}

namespace {

// Holding the catalogue by shared pointer keeps it alive, so a new catalogue cannot be placed at
// the same address and be taken for the old one in the comparison below.
struct IndexCache {
  std::mutex mutex;
  std::shared_ptr<const Catalogue> catalogue;  // the catalogue the index was built from
  std::shared_ptr<const CapabilityIndex> index;
};

IndexCache& cache() {
  static IndexCache c;
  return c;
}

}  // namespace

std::vector<Hit> find(std::string_view query) {
  auto cat = catalogue();
  std::shared_ptr<const CapabilityIndex> index;
  {
    auto& c = cache();
    // Held while the index is built, so callers that arrive meanwhile wait for it instead of
    // building their own.
    std::lock_guard lock(c.mutex);
    // Compares the pointers, not the contents: installing a new catalogue object is what triggers
    // a rebuild.
    if (!c.index || c.catalogue != cat) {
      c.index = std::make_shared<const CapabilityIndex>(*cat);
      // Set after the index has been built, so if building throws, the cache keeps its old
      // matching pair.
      c.catalogue = cat;
    }
    // The copy keeps this index alive, so the search can run outside the lock even if another
    // thread replaces the cached one.
    index = c.index;
  }
  return find(*index, query);
}

Json hits_json(const Catalogue& catalogue, std::span<const Hit> hits, std::size_t limit) {
  Json out = Json::array();
  std::vector<std::string> shown;
  // limit bounds the hits looked at, not the entries written: with limit 5 and one name that is
  // not in the catalogue, four entries come back.
  for (std::size_t i = 0; i < hits.size() && i < limit; ++i) {
    const Hit& hit = hits[i];
    const ToolSpec* row = find_spec(catalogue, hit.name);
    if (!row) continue;
    Json entry = Json::object();
    entry["name"] = hit.name;
    entry["purpose"] = purpose(row->description);
    const Category* cat = category_of(hit.name);
    // The key is present in each entry, with null for a tool without a category.
    entry["category"] = cat ? Json(std::string(cat->name)) : Json(nullptr);
    Json fresh = Json::array();
    for (const auto& recipe : hit.recipes) {
      // Tools of one task share its recipe, so it is written only at the first, best-ranked hit
      // that carries it. This keeps the reply short, but makes the result depend on the order of
      // the hits.
      if (std::find(shown.begin(), shown.end(), recipe) != shown.end()) continue;
      shown.push_back(recipe);
      fresh.push_back(recipe);
    }
    // An entry whose recipes were all shown before, or that has none, gets no "recipe" key instead
    // of an empty list.
    if (!fresh.empty()) entry["recipe"] = std::move(fresh);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tavrin::agent::discover
