// What a header needs in order to declare the JSON form of its types. See json/codec.h.
#pragma once

namespace orbiquill::json {

template <class T>
class RecordSchema;

template <class T>
class EnumSchema;

}  // namespace orbiquill::json
