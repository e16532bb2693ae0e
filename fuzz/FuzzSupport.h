#pragma once
// What the harnesses share: a failed check ends the run, and an account of a JSON text's shape that
// does not depend on the project's own nesting check (nlohmann's SAX parser keeps an explicit stack,
// so it reads input of any depth without recursion and without building a tree).

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace quorix::fuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct JsonShape
{
    bool valid = false;  // the whole text is one JSON value
    bool object = false; // and that value is an object
    bool array = false;  // or an array
    int depth = 0;       // the deepest nesting of arrays and objects reached, valid or not
};

inline JsonShape jsonShape(const std::string& text)
{
    class Counter final : public nlohmann::json_sax<nlohmann::json>
    {
    public:
        bool null() override { return scalar(); }
        bool boolean(bool) override { return scalar(); }
        bool number_integer(number_integer_t) override { return scalar(); }
        bool number_unsigned(number_unsigned_t) override { return scalar(); }
        bool number_float(number_float_t, const string_t&) override { return scalar(); }
        bool string(string_t&) override { return scalar(); }
        bool binary(binary_t&) override { return scalar(); }
        bool start_object(std::size_t) override { return open(true); }
        bool key(string_t&) override { return true; }
        bool end_object() override { return close(); }
        bool start_array(std::size_t) override { return open(false); }
        bool end_array() override { return close(); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

        JsonShape _shape;
        int _depth = 0;

    private:
        bool scalar() { return true; }
        bool open(bool object)
        {
            if (_depth == 0) {
                _shape.object = object;
                _shape.array = !object;
            }
            _shape.depth = qMax(_shape.depth, ++_depth);
            return true;
        }
        bool close()
        {
            --_depth;
            return true;
        }
    };

    Counter counter;
    // nlohmann takes a zero byte for the end of the input; JSON has no raw zero byte anywhere.
    counter._shape.valid = nlohmann::json::sax_parse(text, &counter) && text.find('\0') == std::string::npos;
    if (!counter._shape.valid)
        counter._shape.object = counter._shape.array = false;
    return counter._shape;
}

inline JsonShape jsonShape(const QByteArray& text)
{
    return jsonShape(text.toStdString());
}

} // namespace quorix::fuzz
