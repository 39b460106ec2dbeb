#pragma once
// The engine's general services for scripts: the table "vyxor" (running script files,
// logging, assertions, the engine clock) and the root functions "dd_file_exist",
// "find_files", "find_files_ex", "load_template_text" and "tracevar".

// Adds the functions to the root table's "vyxor" table (made when absent) and to the root
// table. Call once after the script VM is open.
void register_vyxor_api_bindings();
