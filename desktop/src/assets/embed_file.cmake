# cmake -DIN=FILE -DOUT=SOURCE -DSYMBOL=NAME -P embed_file.cmake: writes SOURCE,
# defining `std::string_view corvela::assets::NAME()` over FILE's bytes.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT} "#include <string_view>\n\nnamespace corvela::assets {\n\nnamespace {\nconstexpr char bytes[] = {\n    ${bytes}};\n}\n\nstd::string_view ${SYMBOL}() { return {bytes, sizeof bytes}; }\n\n}  // namespace corvela::assets\n")
