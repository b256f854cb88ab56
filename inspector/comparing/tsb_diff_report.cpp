/*
 * Words the result of a comparison, as text lines or as a JSON document. Both forms start from the
 * same list of differences: diff_line picks a sentence by the name in what and fills it through
 * small helpers that format the two values, while diff_json copies the fields under fixed keys.
 * Damage to a side is kept apart from the differences and comes first in the text. Nothing is
 * compared here, so a difference is shown in the order and with the values it was given.
 */
#include "tsb_diff_report.h"

#include "json_report.h"
#include "text_escape.h"
#include "text_format.h"
#include "tsbinfo_version.h"
#include "utf8_text.h"

namespace {

using ull = unsigned long long;

// How a value is written: the hexadecimal styles differ in their least number of digits, and
// quoting affects text only.
enum class Shown { kDecimal, kHex8, kHex4, kByte, kQuoted, kPlain };

// Absence is settled first, then text, so the numeric styles are reached only by numbers. The
// caller can replace the word for an absent value.
std::string shown(const DiffValue& value, Shown how, const char* absent = "(none)") {
    if (value.kind == DiffValue::kAbsent) {
        return absent;
    }
    if (value.kind == DiffValue::kText || value.kind == DiffValue::kDigest) {
        const std::string text = escape_text(value.text);
        return how == Shown::kQuoted ? "\"" + text + "\"" : text;
    }
    const ull number = value.number;
    // The number 16 gives 0x00000010, 0x0010 or 0x10 in the three hexadecimal styles. The widths
    // are minimums, so a larger number is not cut. The other styles give 16.
    switch (how) {
        case Shown::kHex8:
            return format_text("0x%08llX", number);
        case Shown::kHex4:
            return format_text("0x%04llX", number);
        case Shown::kByte:
            return format_text("0x%02llX", number);
        default:
            return std::to_string(number);
    }
}

// Side A is always on the left, so the arrow reads from A to B.
std::string change(const Difference& d, Shown how, const char* absent = "(none)") {
    return shown(d.a, how, absent) + " -> " + shown(d.b, how, absent);
}

// "image 0x04", or "image 0x04 #2" for a second image of the same target.
std::string image_name(const Difference& d) {
    std::string name = format_text("image 0x%02llX", static_cast<ull>(d.target));
    if (d.occurrence > 1) {
        name += format_text(" #%u", d.occurrence);
    }
    return name;
}

// The key comes from a file's contents and is escaped before it is printed. As with images, the
// number appears only from the second occurrence on.
std::string key_name(const Difference& d) {
    const std::string key = escape_text(d.key);
    return d.occurrence > 1 ? key + format_text(" #%u", d.occurrence) : key;
}

// "1 byte", "2 bytes"; "none" when absent.
std::string counted(const DiffValue& value, const char* unit) {
    if (value.kind == DiffValue::kAbsent) {
        return "none";
    }
    // Only exactly 1 is singular, so zero gives 0 bytes. Absence was handled above, which keeps
    // none apart from an empty part.
    return std::to_string(value.number) + " " + unit + (value.number == 1 ? "" : "s");
}

// Assumes that exactly one side is absent; B is not looked at.
std::string only_in(const Difference& d) {
    return d.a.kind == DiffValue::kAbsent ? "in B only" : "in A only";
}

}  // namespace

std::string diff_line(const Difference& d) {
    const std::string& w = d.what;
    if (w == "packet_version") {
        return "packet version: " + change(d, Shown::kQuoted);
    }
    if (w == "image") {
        // The size is taken from the side that has the image, as the other has no number to show.
        const DiffValue& size = d.a.kind == DiffValue::kAbsent ? d.b : d.a;
        return image_name(d) + ": " + only_in(d) + " (" + counted(size, "byte") + ")";
    }
    if (w == "image.size") {
        return image_name(d) + ": size " + change(d, Shown::kDecimal);
    }
    if (w == "image.address") {
        return image_name(d) + ": address " + change(d, Shown::kHex8);
    }
    if (w == "image.version") {
        return image_name(d) + ": version " + change(d, Shown::kQuoted);
    }
    if (w == "image.sha256") {
        return image_name(d) + ": sha256 " + change(d, Shown::kPlain);
    }
    if (w == "image.first_difference") {
        // The offset counts from the start of the image's data, not of the file. A side without a
        // byte there is shown as (end), since its data stops before that point.
        return image_name(d) +
               format_text(": first difference at byte %lld (0x%llX): ",
                           static_cast<long long>(d.offset), static_cast<ull>(d.offset)) +
               change(d, Shown::kByte, "(end)");
    }
    if (w == "weights") {
        return "weights: " + counted(d.a, "byte") + " -> " + counted(d.b, "byte");
    }
    if (w == "weights.size") {
        return "weights: size " + change(d, Shown::kDecimal);
    }
    if (w == "weights.chunks") {
        return "weights: chunks " + change(d, Shown::kPlain);
    }
    if (w == "weights.address") {
        return "weights: address " + change(d, Shown::kHex8);
    }
    if (w == "weights.version") {
        return "weights: version " + change(d, Shown::kQuoted);
    }
    if (w == "weights.sha256") {
        return "weights: sha256 " + change(d, Shown::kPlain);
    }
    if (w == "weights.first_difference") {
        return format_text("weights: first difference at byte %lld (0x%llX): ",
                           static_cast<long long>(d.offset), static_cast<ull>(d.offset)) +
               change(d, Shown::kByte, "(end)");
    }
    // Both names share one sentence, in which an absent side reads none.
    if (w == "registers" || w == "registers.count") {
        return "registers: " + counted(d.a, "record") + " -> " + counted(d.b, "record");
    }
    // "register 5 (0x305E, sizes)", as the report lists the records.
    const std::string reg = format_text("register %lld (0x%04llX", static_cast<long long>(d.index),
                                        static_cast<ull>(d.addr)) +
                            (d.group.empty() ? ")" : ", " + d.group + ")");
    // The names from here on that begin with register share the prefix built above. The ones
    // tested earlier have returned by now, so the prefix is not built for them.
    if (w == "register") {
        return reg + ": " + only_in(d);
    }
    if (w == "register.addr") {
        return reg + ": addr " + change(d, Shown::kHex4);
    }
    if (w == "register.size") {
        return reg + ": size " + change(d, Shown::kDecimal);
    }
    if (w == "register.val") {
        return reg + ": val " + change(d, Shown::kHex8);
    }
    if (w == "network_info") {
        return "network_info.txt: " + counted(d.a, "byte") + " -> " + counted(d.b, "byte");
    }
    if (w == "network_info.key") {
        return "network_info.txt: " + key_name(d) + ": " + change(d, Shown::kPlain);
    }
    if (w == "network_info.text") {
        // The digests are shown because the pairs, being equal, give nothing else to tell the two
        // texts apart.
        return "network_info.txt: same pairs, other text: sha256 " + change(d, Shown::kPlain);
    }
    if (w == "network_info.sha256") {
        return "network_info.txt: sha256 " + change(d, Shown::kPlain) +
               " (a key or value too long to compare pair by pair)";
    }
    if (w == "network_info.same_registers") {
        // The single record needs a sentence of its own, as all and are would not fit it. The
        // count is read from side A alone.
        return d.a.number == 1
                   ? std::string(
                         "network_info.txt: the texts differ, but the 1 register record "
                         "is identical")
                   : "network_info.txt: the texts differ, but all " +
                         counted(d.a, "register record") + " are identical";
    }
    if (w == "trailer_member.sha256") {
        return "trailer member \"" + escape_text(d.key) + "\": sha256 " + change(d, Shown::kPlain);
    }
    // The two values here are the file sizes, while the offset is a position in the whole file.
    if (w == "file") {
        return format_text(
                   "file: first difference at byte %lld (0x%llX), in what is not compared "
                   "above; sizes ",
                   static_cast<long long>(d.offset), static_cast<ull>(d.offset)) +
               change(d, Shown::kDecimal);
    }
    // A name without a sentence of its own is still printed, with its bare name and both values,
    // so a new kind of difference is not lost from the report.
    return w + ": " + change(d, Shown::kPlain);
}

std::string damage_line(const char* side, const SideDamage& damage) {
    // The message is joined on after formatting, so a percent sign in it is not taken as a format
    // directive.
    return format_text("%s: damaged: offset %llu (0x%llX): ", side,
                       static_cast<ull>(damage.first.offset),
                       static_cast<ull>(damage.first.offset)) +
           damage.first.message;
}

void print_diff_text(FILE* out, const SideDamage& damage_a, const SideDamage& damage_b,
                     const std::vector<Difference>& differences) {
    // Each side is tested by itself, so damage in both files gives two lines before the first
    // difference.
    if (damage_a.damaged) {
        std::fprintf(out, "%s\n", damage_line("A", damage_a).c_str());
    }
    if (damage_b.damaged) {
        std::fprintf(out, "%s\n", damage_line("B", damage_b).c_str());
    }
    for (const Difference& d : differences) {
        std::fprintf(out, "%s\n", diff_line(d).c_str());
    }
}

nlohmann::json diff_json(const std::string& path_a, const std::string& path_b,
                         const SideDamage& damage_a, const SideDamage& damage_b,
                         const std::vector<Difference>& differences) {
    using nlohmann::json;
    // A value as text (with its bytes beside it) or a number; null when absent.
    auto put_value = [](json& entry, const std::string& key, const DiffValue& v) {
        // Every kind sets the key and its _hex companion, with null where there are no bytes to
        // give, so a reader of the document can rely on both being there.
        switch (v.kind) {
            case DiffValue::kNumber:
                entry[key] = v.number;
                entry[key + "_hex"] = nullptr;
                break;
            case DiffValue::kText:
                put_text(entry, key, v.text);
                break;
            case DiffValue::kDigest:
                entry[key] = v.text;  // ASCII: no bytes beside it
                entry[key + "_hex"] = nullptr;
                break;
            default:
                entry[key] = nullptr;
                entry[key + "_hex"] = nullptr;
        }
    };
    json list = json::array();
    for (const Difference& d : differences) {
        json entry = {{"what", d.what}};
        // Negative numbers, an empty key and occurrence 0 mean that the field does not apply; its
        // key is then left out of the entry rather than set to null.
        if (d.target >= 0) {
            entry["target"] = d.target;
        }
        // The index decides for the whole register group: address and group are written only with
        // it, and an empty group name becomes null.
        if (d.index >= 0) {
            entry["index"] = d.index;
            entry["addr"] = d.addr;
            entry["group"] = d.group.empty() ? json(nullptr) : json(d.group);
        }
        // The key is text from a file and need not be valid UTF-8, which the JSON library refuses
        // when it writes a string; put_text is used for such text here.
        if (!d.key.empty()) {
            put_text(entry, "key", d.key);
        }
        if (d.occurrence > 0) {
            entry["occurrence"] = d.occurrence;
        }
        if (d.offset >= 0) {
            entry["offset"] = d.offset;
        }
        put_value(entry, "a", d.a);
        put_value(entry, "b", d.b);
        list.push_back(entry);
    }
    // An undamaged side gives null, so the document has both entries under damaged in either case.
    auto damage = [](const SideDamage& side) -> json {
        if (!side.damaged) {
            return nullptr;
        }
        return {
            {"offset", side.first.offset}, {"id", side.first.id}, {"message", side.first.message}};
    };
    // The same flag follows from the list of differences alone; damage is told separately under
    // damaged.
    json document = {{"schema", kJsonSchema},
                     {"tsbinfo_version", kTsbinfoVersion},
                     {"same", differences.empty()},
                     {"damaged", {{"a", damage(damage_a)}, {"b", damage(damage_b)}}},
                     {"differences", list}};
    // The paths are the caller's text and go through put_text like the other free text, which is
    // why they are not in the initializer above.
    put_text(document, "a", path_a);
    put_text(document, "b", path_b);
    return document;
}
