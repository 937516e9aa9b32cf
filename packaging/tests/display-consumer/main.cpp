// Renders a line of chat markup and saves and reloads a hash table in both file formats, through
// the installed libLDisplaySupport headers and library.
#include <HashTable.h>
#include <LDisplaySupport.h>
#include <RichTextParser.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Exits with 0 on success, or with 1, 2 or 3 for the stage that failed: rendering, saving, or
// reading the table back.
int main()
{
    lumo::RichTextParser parser;
    parser.SetAnsiText("plain <b>bold</b> & <i>more</i>");
    const std::string html = parser.HTMLText();
    // The rendered HTML must keep the bold text and escape the bare ampersand as &amp;.
    if (html.find("bold") == std::string::npos || html.find("&amp;") == std::string::npos) {
        std::printf("display-consumer: unexpected HTML: %s\n", html.c_str());
        return 1;
    }

    // Uses TMPDIR when it is set and non-empty, else /tmp.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/display-consumer-table";
    for (lumo::EHTFileFormats format : {lumo::hffCDF, lumo::hffBIN}) {
        const std::string file = base + (format == lumo::hffCDF ? ".cdf" : ".bin");
        lumo::HashTable table;
        table.Add("greeting", lumo::Variant("hello"));
        table.Add("name", lumo::Variant("Lumo"));
        // SaveToDisk signals success with an empty value.
        if (!table.SaveToDisk(file, format).IsEmpty()) {
            std::printf("display-consumer: save failed: %s\n", table.LastFileError().c_str());
            return 2;
        }
        lumo::HashTable loaded;
        const bool read = loaded.LoadFromDisk(file, format);
        // The file is removed before the result is judged, so a failed load leaves no file behind.
        std::remove(file.c_str());
        if (!read || loaded.Count() != 2 || loaded.Item("name").Text() != "Lumo") {
            std::printf("display-consumer: the table did not come back\n");
            return 3;
        }
    }
    std::printf("display-consumer: libLDisplaySupport %s rendered and kept a table\n",
                lumo::LDisplaySupportVersion());
    return 0;
}
