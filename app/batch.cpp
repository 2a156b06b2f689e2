/*
 * Runs the program's verbs (merge, compare, lookup, extract, gather) from a command line, with no
 * window, and turns the outcome into an exit code. run finds the verb in the table from verbs(),
 * parse sorts its arguments into an Args, and the verb's function loads its workbooks, computes
 * rows and saves them. A rule that the input breaks is thrown as a Refused from wherever it is
 * found and is turned into a log line and kRefused in run alone. Log is shared by the whole run:
 * it writes to the error stream, draws the progress line and feeds the RunReport that writeReport
 * saves last. Output and report paths are compared with the inputs before anything is written, and
 * again once a folder scan has named its files.
 */
#include "app/batch.h"
#include "app/run_report.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>

#include "ui/table.h"
#include "ui/utf8.h"
#include "sheet/crypto/primitives.h"
#include "sheet/file_id.h"
#include "sheet/folder.h"
#include "sheet/label_guess.h"
#include "sheet/labelled.h"
#include "sheet/parallel.h"
#include "sheet/passwords.h"
#include "sheet/platform.h"
#include "sheet/reasons.h"
#include "sheet/text.h"
#include "sheet/writer.h"
#include "tools/extract/export.h"
#include "tools/extract/extract.h"
#include "tools/extract/gather.h"
#include "tools/extract/model_grid.h"
#include "tools/lookup/compare.h"
#include "tools/lookup/lookup.h"
#include "tools/merge/merge.h"

namespace batch {

namespace {

// ---- help --------------------------------------------------------------------------------------

// Options that several verbs take, told in the same words in each verb's help.
#define MARROWIN_PASSWORD_HELP \
    "  --password 密码      打开加密工作簿的密码；有多个密码时每个写一次 --password，每个\n" \
    "                       加密的工作簿依次试用各个密码（密码不写入日志）\n" \
    "  --password-file 文件 从文件读取密码：UTF-8文本，每行一个密码（空行不算；行中的空格\n" \
    "                       也是密码的一部分）；可与 --password 同用\n"
// Both help macros expand to ordinary string literals, which the compiler joins to the raw
// literals around them. A macro name inside a raw literal would not be expanded, so each help text
// closes its raw literal, names the macro and opens a new one.
#define MARROWIN_REPORT_HELP \
    "  --report 文件.json   另写一份运行报告（JSON）：读取了哪些输入、哪些未用及原因、写出的行数、\n" \
    "                       选项（不含密码）、用时和退出码；格式见 README\n"

// The exit codes described here are the ones the verb functions and run return, so a change to
// either has to be made in both.
const char* const kMainHelp = R"(用法：marrowin [动词 参数……]

不带参数时打开程序的窗口。带动词时不开窗口、不需要显示器，按与窗口相同的规则
处理工作簿并写出xlsx结果，供脚本和计划任务使用：

  merge    电子表格文件合并：把文件夹内与样表标签相符的工作簿的数据行合并为一个表
  compare  两表查找不同：按比较标签找出A表、B表相同和不同的行，输出四张表
  lookup   两表查找(模拟VLOOKUP函数)：在B表中查找A表的值，返回B表的列插入A表左侧
  extract  单元格提取：从文件夹内每个工作簿读取指定单元格（可加最多3个筛选条件）
  gather   汇总列：把文件夹内每个工作簿的指定列并排汇总

每个动词的说明：marrowin 动词 --help（如 marrowin merge --help）。版本：marrowin --version。

行号、列号、工作表序号都从1数起。日志写到标准错误；标准错误是终端时另有一行进度
（第k个/共n个工作簿）。每个动词都可加 --report 文件.json，另写一份运行报告（JSON，格式见
README）。

退出码：0 成功，每个输入都已读取；1 输入不被接受（原因写在标准错误，与窗口的提示相同）；
2 处理失败（如结果文件无法写入），或有未知的参数（什么也不做）；
3 结果已写出，但有输入未能读取（merge、extract、gather：无法读取或需要密码的工作簿、无法打开
的文件夹，每个都写在标准错误）。

示例：
  marrowin merge 报表目录 --template 样表.xlsx -o 合并.xlsx
  marrowin lookup A.xlsx B.xlsx --a-key 名称 --b-key 名称 --return 姓名,电话 -o 结果.xlsx
  marrowin extract 报表目录 --cells C6,D8 -o 提取.xlsx
)";

// The defaults told here (label row 4, data row 6, 8 digits) are repeated as literals in runMerge,
// and the ranges in its calls of number; keep them in step.
const char* const kMergeHelp = R"(用法：marrowin merge 文件夹 --template 样表 [选项] -o 结果.xlsx

以样表的标签行为合并模板，检查文件夹（含子文件夹）内每个xls、xlsx、et工作簿，把标签
都在模板中的工作簿的数据行按模板的列顺序依次合并为一个工作簿（与“电子表格文件合并”
窗口相同）。不能合并和无法读取的工作簿写入日志；本程序输出的结果不读入。没有可以合并的
工作簿时不写出结果（退出码1），已有的结果文件保持原样。

选项：
  --template 样表      取其标签行为合并模板（必填）
  --label-row N        标签行，1至10，默认4；写 auto 时从样表识别标签行和数据行（与窗口中勾选
                       “自动识别”相同：标题行之下第一个大多是互不相同的短文字、下面有数据的行），
                       另给 --data-row 时数据行以它为准；识别不出时不合并（退出码1）
  --data-row N         数据行（第一行数据），2至11，默认6
  --digits N           少于N位的数字文本转为数值输出（默认8：7位及以下的转为数值，
                       8位及以上的照原样输出），2至11
  --no-numbers         不转数值，文本照原样输出（如0012仍是文本0012；即窗口中不勾选“尝试”）
  --serial-only        忽略序号为非数值的行（模板中须有“序号”标签）
  --source-column      首列列出来源文件：每行所在工作簿在文件夹中的路径（如 一组/unit_2.xlsx）
  --alias 模板标签=别名
                       标签别名：工作簿的标签是别名时按模板标签合并（如 --alias 销售额=销售金额；
                       一个标签有几个别名时写作 销售额=销售金额=销售收入）；可写多次
  --alias-file 文件    从文件读取标签别名：UTF-8文本，每行一对（写法同 --alias），与样表放在一起
  --fold-labels        比较标签时去首尾空格、全角转半角（如 ＡＢ 与 AB、１月 与 1月 相同）
)" MARROWIN_PASSWORD_HELP MARROWIN_REPORT_HELP R"(  -o, --output 文件    结果工作簿（.xlsx），已有时替换

退出码：0 成功，每个工作簿都已读取（与模板不符的也已读取）；3 结果已写出，但有工作簿
无法读取（含需要密码的）或有文件夹无法打开，每个都写在标准错误；1 输入不被接受（没有
可以合并的工作簿时也是1）；2 处理失败。

示例：
  marrowin merge /data/月报 --template /data/样表.xlsx -o 月报合并.xlsx
  marrowin merge 月报 --template 样表.xls --label-row 2 --data-row 3 --serial-only -o 合并.xlsx
)";

// The default rows "1,2" and "4,6" are set in loadBoth, for lookup as well as for compare.
const char* const kCompareHelp = R"(用法：marrowin compare A表 B表 --key 标签[,标签……] [选项] -o 文件夹

按比较标签的值找出A表与B表相同的行和不同的行，在输出文件夹中写出“A表相同.xlsx”、
“A表不同.xlsx”、“B表相同.xlsx”、“B表不同.xlsx”四张表（与“两表查找”窗口的“查找两表
不同”相同）。每张表读取工作簿的第一个工作表。输出文件夹不存在时新建，其中同名文件被替换。

选项：
  --key 标签,……       A表的比较标签，多个用英文逗号分开（必填）
  --b-key 标签,……     B表的比较标签，个数须与 --key 相同；默认与 --key 相同
  --a-rows L,D         A表的标签行和数据行，默认1,2（标签行1至10，数据行2至11）；写 auto 时从
                       工作簿识别（与窗口中勾选“自动识别标签行”相同），识别的行号写入日志
  --b-rows L,D         B表的标签行和数据行，默认4,6；也可写 auto
  --match 项,……        比较标签值匹配时的处理（默认不处理，按文本完全相等），可写多项，
                       英文逗号分开（与窗口中“匹配时”的勾选项相同）：
                         trim   去首尾空格（含全角空格、制表符、换行）
                         width  全角转半角（Ａ为A、１为1、全角空格为空格）
                         case   不分大小写
                         zeros  忽略前导零：全由数字组成的值去掉开头的0（007与7相同；
                                0、00、000都为0；空值仍为空）
                       只影响比较，写出的四张表仍为原值。
  --changes            另写出“两表差异明细.xlsx”（与窗口中勾选“另输出两表差异明细”相同）：
                       对每对相同行，两表都有的标签（比较标签除外）中文本不同的每个单元格
                       一行，列出A表比较标签的值、标签、A表值、B表值（按A表行的顺序）；
                       日志中的比较结果另有相同行中值不同的单元格数。超过工作表的1048576行时
                       不写出任何表。
)" MARROWIN_REPORT_HELP R"(  -o, --output 文件夹  输出文件夹

示例：
  marrowin compare 名单A.xlsx 名单B.xlsx --key 姓名,年龄 --b-rows 1,2 -o 比较结果
  marrowin compare A.xlsx B.xlsx --key 工号 --match trim,width,zeros -o 比较结果
  marrowin compare 上月.xlsx 本月.xlsx --key 工号 --a-rows 1,2 --b-rows 1,2 --changes -o 比较结果
)";

const char* const kLookupHelp =
    R"(用法：marrowin lookup A表 B表 --a-key 标签 --b-key 标签 --return 标签[,……] [选项] -o 结果.xlsx

在B表中查找A表查找标签的值与B表比对标签相等的行，把B表返回标签的值（多列）插在A表
各列左侧，写出结果表（与“两表查找”窗口的“查找并输出结果表”相同）。比较按文本完全相等，
除非用 --match 另行指定。

选项：
  --a-key 标签         A表查找标签（参数1，必填）
  --b-key 标签         B表比对标签（参数2，必填）
  --return 标签,……     B表返回标签（参数3，可多列，英文逗号分开，必填）
  --policy all|first|last|join
                       重复时返回全部（默认，每个匹配一行）、首行、末行，或全部合并为一格
                       （join：每个A表行一行，各返回列中所有匹配的值按B表行的顺序用分隔符
                       连成一个文本；只有一个匹配时为原值；空值也占一个位置；合并后超过
                       32767个字符的单元格不写出，指明A表的行）
  --sep 文本           合并为一格时的分隔符，默认“、”（可为空；只用于 --policy join）
  --count              在返回列后加“匹配数”列：每个A表行在B表中的匹配行数（未找到为0）
  --match 项,……        查找值匹配时的处理，同 compare 的 --match：trim（去首尾空格）、
                       width（全角转半角）、case（不分大小写）、zeros（忽略前导零），
                       只影响查找，写出的值仍为原值
  --a-rows L,D         A表的标签行和数据行，默认1,2；写 auto 时从工作簿识别（同 compare）
  --b-rows L,D         B表的标签行和数据行，默认4,6；也可写 auto
  --a-if 表达式        A表条件，如 '【年龄】>30'（用【标签】引用本行的值，1 if 条件 else 0）
  --b-if 表达式        B表条件
  --not-found 文本     未找到时的提示，默认“未找到”（可为空）
)" MARROWIN_REPORT_HELP R"(  -o, --output 文件    结果工作簿（.xlsx）

示例：
  marrowin lookup 人员.xlsx 通讯录.xlsx --a-key 名称 --b-key 名称 --return 姓名,电话 -o 结果.xlsx
  marrowin lookup A.xlsx B.xlsx --a-key 编号 --b-key 编号 --return 金额 --policy last \
      --b-if '【金额】>0' --not-found 无 -o 结果.xlsx
  marrowin lookup 名单.xlsx 电话.xlsx --a-key 姓名 --b-key 姓名 --return 电话 --policy join \
      --sep '；' --count --match trim,width -o 结果.xlsx
)";

// The filter syntax described here is parsed by filterStrip, and the limit of three filters is
// kept by runExtract.
const char* const kExtractHelp = R"(用法：marrowin extract 文件夹 --cells 单元格,…… [选项] -o 结果.xlsx

从文件夹（含子文件夹）内每个xls、xlsx、et工作簿的第N个工作表读取指定单元格，每个工作簿
一行；有筛选条件时，在该行下面再列出符合条件的各行（与“相同结构xlsx中单元格提取”窗口
的“开始提取”和“输出为xlsx”相同）。

选项：
  --cells C6,D8,……     单元格名称，单个字母加行号，不区分大小写（必填）
  --sheet N            第几个工作表，1至99，默认1
  --filter 条件        筛选条件，最多3个（每个写一次 --filter），格式：
                         筛选列[/细则列][/数值][/含空]:表达式
                       筛选列、细则列为单个字母；表达式用 x 表示单元格，如 x>100；
                       默认按字数（x为字数），写“/数值”（或 /value）则按数值大小；
                       默认忽略空值，写“/含空”（或 /keep-empty）则不忽略。
  --no-numbers         输出时不把8位（含）以下的文本转为数值
  --no-source-column   不列出来源文件（默认第一列“来源文件”写出每行所在工作簿在文件夹中的
                       路径，如 一组/unit_2.xlsx；即窗口中不勾选“首列列出来源文件”）
)" MARROWIN_PASSWORD_HELP MARROWIN_REPORT_HELP R"(  -o, --output 文件    结果工作簿（.xlsx）

退出码：0 成功，每个工作簿都已读取；3 结果已写出，但有工作簿无法读取（含需要密码的）或
有文件夹无法打开，每个都写在标准错误；1 输入不被接受；2 处理失败。

示例：
  marrowin extract 报表 --cells C6,D8 -o 提取.xlsx
  marrowin extract 报表 --cells C3 --sheet 2 --filter 'D/B/数值:x>=60' --filter 'E:x>4' -o 筛选.xlsx
)";

// Several cells may be given, but runGather takes the first one alone as the identifier.
const char* const kGatherHelp =
    R"(用法：marrowin gather 文件夹 --cells 标识单元格 --columns 列,…… [选项] -o 结果.xlsx

把文件夹（含子文件夹）内每个工作簿第N个工作表的指定列并排汇总：左边是第一个工作簿的
整个工作表，右边每个工作簿一组列，列头为其标识单元格的值（与“相同结构xlsx中单元格提取”
窗口的“开始汇总”和“输出为xlsx”相同）。

选项：
  --cells A1[,……]      单元格名称，第1个作为汇总标识（必填）
  --columns C,I,……     汇总列名，单个字母（必填）
  --sheet N            第几个工作表，1至99，默认1
  --no-numbers         输出时不把8位（含）以下的文本转为数值
)" MARROWIN_PASSWORD_HELP MARROWIN_REPORT_HELP R"(  -o, --output 文件    结果工作簿（.xlsx）

退出码：0 成功，每个工作簿都已读取；3 结果已写出，但有工作簿无法读取（含需要密码的）或
有文件夹无法打开，每个都写在标准错误；1 输入不被接受；2 处理失败。

示例：
  marrowin gather 报表 --cells A1 --columns C,I -o 汇总.xlsx
)";

// ---- arguments ---------------------------------------------------------------------------------

struct Refused {
    // Message shown to the user as it stands. Refused does not derive from std::exception, so a
    // catch of std::exception, such as the one around the save in runMerge, does not take it; run
    // has a catch of its own for it, which gives kRefused.
    std::string text;
};

// The arguments after the verb, sorted by parse. Options are stored under their full names with
// the dashes, so lookups must use "--output", never "-o".
struct Args {
    std::vector<std::string> positional;
    // Holds the values of each option in the order typed. An entry is created only together with
    // its first value, so a list found here is never empty and back() is valid.
    std::map<std::string, std::vector<std::string>> values;
    // Options that take no value; giving one twice is the same as giving it once.
    std::set<std::string> flags;
    bool help = false;

    // True for an option given with an empty value too, which is how "--sep=" or "--not-found="
    // differs from leaving the option out. Flags are not looked at here.
    bool has(const std::string& name) const { return values.count(name) != 0; }
    // The last value wins when an option is repeated: "--digits 7 --digits 9" gives 9. The
    // fallback is used only when the option is absent, not when its value is empty.
    std::string value(const std::string& name, const std::string& fallback = std::string()) const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second.back();
    }
    // For the options that may be repeated, such as --password, --alias and --filter; an absent
    // option gives an empty list.
    std::vector<std::string> all(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? std::vector<std::string>() : it->second;
    }
    // Checks that the option was given, not that its value has any text.
    std::string required(const std::string& name) const {
        if (!has(name)) throw Refused{"缺少选项 " + name + "。"};
        return value(name);
    }
};

// Splits the arguments: "--name value", "--name=value", flags, "-o", and positional ones.
Args parse(const std::vector<std::string>& args, std::size_t from, const std::set<std::string>& withValue,
           const std::set<std::string>& flags, const std::string& verb) {
    // Walks the arguments once from index from, the first one after the verb. Names are checked
    // against the verb's own two sets, so an option of another verb is refused as unknown.
    Args a;
    for (std::size_t i = from; i < args.size(); ++i) {
        std::string arg = args[i];
        // Parsing goes on after --help, so an unknown option elsewhere on the line is still
        // refused before any help is printed.
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }
        // The short form is renamed before the lookup, which is why the verbs' sets list only
        // "--output".
        if (arg == "-o") arg = "--output";
        // Words that do not begin with two dashes, and a bare "--", fall through to the positional
        // arguments.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg, value;
            bool inlineValue = false;
            // Only the first "=" separates name and value, so "--alias=销售额=销售金额" gives the name
            // "--alias" and the value "销售额=销售金额".
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            if (flags.count(name)) {
                if (inlineValue) throw Refused{"选项 " + name + " 不带值。"};
                a.flags.insert(name);
            } else if (withValue.count(name)) {
                if (!inlineValue) {
                    // The next argument is taken as the value whatever it looks like: after
                    // "--not-found --count" the text is "--count" and no flag is set. An option at
                    // the very end has nothing to take and is refused.
                    if (i + 1 >= args.size()) throw Refused{"选项 " + name + " 缺少值。"};
                    value = args[++i];
                }
                a.values[name].push_back(value);
            } else {
                throw Refused{"未知选项：" + name + "（见 marrowin " + verb + " --help）"};
            }
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// Parses a whole decimal number between lo and hi, both included. Blanks around it are dropped;
// empty text, trailing characters and a number too large for int clear ok and are refused like one
// out of range.
int number(const std::string& text, const std::string& what, int lo, int hi) {
    const QString t = QString::fromUtf8(text.data(), int(text.size())).trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || n < lo || n > hi)
        throw Refused{what + "须为" + std::to_string(lo) + "至" + std::to_string(hi) + "的整数：" + text};
    return n;
}

// "L,D": a label row (1..10) and a first data row (2..11), as the windows' spin boxes allow.
std::pair<int, int> rowPair(const std::string& text, const std::string& option) {
    // Splits at the first comma: "4,6" gives label row 4 and data row 6, while "1,2,3" leaves
    // "2,3" as the data row, which number refuses. The two rows are not compared with each other
    // here.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) throw Refused{option + " 须写作“标签行,数据行”，如 1,2：" + text};
    return {number(text.substr(0, comma), option + " 的标签行", 1, 10),
            number(text.substr(comma + 1), option + " 的数据行", 2, 11)};
}

// A list of labels typed with commas (full-width commas too); blanks at the ends of each kept.
std::vector<std::string> labelList(const std::string& text) {
    // Empty pieces are dropped, so "姓名,,电话," gives two labels and a text of commas alone gives
    // none; chosenLabels turns the latter into a refusal.
    std::vector<std::string> out;
    QString t = QString::fromUtf8(text.data(), int(text.size()));
    t.replace(QChar(0xFF0C), QLatin1Char(','));
    for (const QString& piece : t.split(QLatin1Char(','))) {
        if (piece.isEmpty()) continue;
        const QByteArray b = piece.toUtf8();
        out.emplace_back(b.constData(), std::size_t(b.size()));
    }
    return out;
}

std::string outputPath(const Args& a) {
    // An absent option and an empty value both arrive as an empty string, so one test covers both.
    const std::string path = a.value("--output");
    if (path.empty()) throw Refused{"请用 -o 指定输出。"};
    return path;
}

// Refuses an output that is one of the job's inputs (the same file, however either is spelled).
void refuseOverwritingInput(const std::string& output, const std::vector<std::string>& inputs) {
    // The result points into inputs and is used only within this call, so a temporary list, as
    // runMerge passes for the sample, is enough.
    if (const std::string* input = sheet::same_file_among(output, inputs))
        throw Refused{
            sheet::output_is_input_text(sheet::readable_name(output), sheet::readable_name(*input))};
}

// A small text file read whole (a password file); false with the reason when it cannot be.
bool readSmallFile(const std::string& path, std::string& text, std::string& error) {
    // One mebibyte; a file of exactly 1048576 bytes is still accepted.
    constexpr qint64 kLimit = 1 << 20;
    QFile f(ui::qs(path));
    const QFileInfo info(f);
    if (!info.exists()) {
        error = "文件不存在";
        return false;
    }
    if (!info.isFile()) {
        error = "不是文件";
        return false;
    }
    if (info.size() > kLimit) {
        error = "文件过大（密码文件最大1MB）";
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error = "文件无法读取";
        return false;
    }
    // The buffer takes its size from the file information and is then cut to the bytes really
    // read, so a file that has shrunk in between leaves no zero bytes at the end.
    text.resize(std::size_t(info.size()));
    const qint64 got = text.empty() ? 0 : f.read(text.data(), qint64(text.size()));
    text.resize(got < 0 ? 0 : std::size_t(got));
    return true;
}

// A folder named on the command line: made absolute, without a trailing slash.
std::string folderArg(const Args& a, std::size_t i, const char* what) {
    // The positional argument is checked here, so callers may use a.positional[i] once this has
    // returned.
    if (a.positional.size() <= i) throw Refused{std::string("缺少") + what + "。"};
    std::error_code ec;
    // An absolute path keeps the later comparisons and log lines independent of how the folder was
    // typed. When it cannot be formed, the path as typed is used and the directory test below
    // decides.
    std::filesystem::path p = std::filesystem::absolute(sheet::platform::fs_path(a.positional[i]), ec);
    if (ec) p = sheet::platform::fs_path(a.positional[i]);
    // Resolves "." and ".." by text alone, without following links: "reports/./a/.." becomes
    // "reports/", whose slash is removed below.
    std::string s = sheet::platform::utf8_path(p.lexically_normal());
    // With '/' between the folders, as the windows' dialogs give a folder on every system.
    for (char& c : s)
        if (sheet::platform::is_separator(c)) c = '/';
    // Without its trailing slash, unless it is a drive's root ("C:/").
    while (s.size() > 1 && sheet::platform::is_separator(s.back()) && !(s.size() == 3 && s[1] == ':')) s.pop_back();
    // The error code is not looked at, because a failed query returns false and so counts as no
    // folder. The message shows the folder as it was typed, not the rewritten path.
    if (!std::filesystem::is_directory(sheet::platform::fs_path(s), ec))
        throw Refused{"文件夹不存在：" + sheet::readable_name(a.positional[i])};
    return s;
}

// --password (repeated) and --password-file: the passwords to try on encrypted workbooks.
sheet::Passwords passwordsOf(const Args& a) {
    // Passwords from the command line are added before those of the files, each group in the order
    // given. An empty password or a file without one is refused instead of being passed over.
    sheet::Passwords out;
    for (const std::string& p : a.all("--password")) {
        if (p.empty()) throw Refused{"--password 的密码不能为空。"};
        out.add(p);
    }
    for (const std::string& file : a.all("--password-file")) {
        std::string text;
        std::string error;
        if (!readSmallFile(file, text, error))
            throw Refused{"无法读取密码文件[" + sheet::readable_name(file) + "]：" + error};
        sheet::Passwords fromFile = sheet::passwords_from_lines(text);
        // The file's text is wiped as soon as its passwords are parsed and before fromFile is
        // used, so fromFile must hold its own copies and not refer into text.
        sheet::crypto::wipe(text);
        if (fromFile.empty()) throw Refused{"密码文件[" + sheet::readable_name(file) + "]中没有密码。"};
        for (const std::string& p : fromFile.list()) out.add(p);
    }
    return out;
}

// Formatter that changes nothing, handed to the functions of merge and extract that build log
// lines. It also turns the refusal constants into std::string for Refused.
std::string plain(std::string_view s) { return std::string(s); }
using ui::qs;
using ui::us;

// ---- log and progress -------------------------------------------------------------------------

class Log {
public:
    // Keeps references to the stream and the report, so both must outlive the log; run declares
    // the report first for that reason. Nothing here is locked, so a log is to be used by one
    // thread at a time.
    Log(std::ostream& err, bool progress, RunReport& report)
        : err_(err), progress_(progress), report_(report) {}
    // Clears a progress line still on the terminal when the run ends early, so that what is
    // written next does not land behind it.
    ~Log() { endProgress(); }
    // Takes the progress line away first, or the message would be written over it. The same text
    // goes into the run report, so whatever is logged here must be fit for a file too.
    void line(const std::string& text) {
        endProgress();
        err_ << text << '\n';
        err_.flush();
        report_.line(text);
    }
    // What the run report is made of; kept whether or not one was asked for.
    RunReport& report() { return report_; }
    // The report file asked for (--report), empty for none; and whether it was refused (it would
    // have replaced one of the run's files), so that it is not written.
    std::string reportPath;
    bool reportRefused = false;
    // Redraws one line in place: the carriage return goes back to its start and the escape
    // sequence erases what is left of a longer earlier text. A total of 0 means it is not known
    // yet, and only the count is shown, as "正在提取 3" before "正在提取 3/12".
    void progress(const std::string& doing, std::size_t done, std::size_t total) {
        if (!progress_) return;
        err_ << '\r' << doing << ' ' << done;
        if (total) err_ << '/' << total;
        err_ << "\x1b[K";
        err_.flush();
        shown_ = true;
    }
    // May be called at any time: without a progress line on show it writes nothing, which keeps
    // escape sequences out of a log that goes to a file.
    void endProgress() {
        if (!shown_) return;
        err_ << "\r\x1b[K";
        err_.flush();
        shown_ = false;
    }
    // withProgress decides by this whether the work needs a thread of its own.
    bool showsProgress() const { return progress_; }

private:
    std::ostream& err_;
    bool progress_;
    // True while a progress line stands on the terminal; progress sets it and endProgress clears
    // it.
    bool shown_ = false;
    RunReport& report_;
};

// The one of files that path names: the same existing file, or, for files not written yet, the
// same place (the path with its links and dots resolved as far as it exists).
const std::string* samePlaceAmong(const std::string& path, const std::vector<std::string>& files) {
    // Tried first because it recognises one existing file under two spellings. The comparison of
    // resolved paths below serves files that do not exist yet, such as an output and a report both
    // still to be written. The pointer returned points into files.
    if (const std::string* file = sheet::same_file_among(path, files)) return file;
    std::error_code ec;
    const std::filesystem::path place =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return nullptr;
    for (const std::string& f : files) {
        // Each file has its own error code, so one that cannot be resolved is passed over and the
        // rest are still compared.
        std::error_code fe;
        const std::filesystem::path other =
            std::filesystem::weakly_canonical(std::filesystem::absolute(f, fe), fe);
        if (!fe && other == place) return &f;
    }
    return nullptr;
}

// Refuses a report file that is one of files (inputs of the run, or what it writes).
void refuseReportAmong(Log& log, const std::vector<std::string>& files, bool outputs = false) {
    // Called up to three times in a run: for the inputs and the outputs named on the command line,
    // and, for the verbs that read a folder, for the files the scan found.
    if (log.reportPath.empty()) return;
    if (const std::string* file = samePlaceAmong(log.reportPath, files)) {
        // Has to be set before the throw: run catches the refusal and still calls writeReport,
        // which would otherwise write the report over the very file named in the message.
        log.reportRefused = true;
        const std::string report = sheet::readable_name(log.reportPath), other = sheet::readable_name(*file);
        // The wording differs because an input must stay as it is, while an output merely cannot
        // share its name with the report.
        if (outputs) throw Refused{"报告文件[" + report + "]就是输出文件[" + other + "]。请另选报告文件。"};
        throw Refused{"报告文件[" + report + "]就是输入文件[" + other +
                      "]：输入的文件只读取，不能被报告替换。请另选报告文件。"};
    }
}

// What the listing of a folder passed over, in the run report.
void reportPassedOver(RunReport& report, const sheet::PassedOver& p) {
    // Each kind gets a fixed code for programs that read the report and a text for people. Only a
    // folder left out has a reason that varies, so its own is passed on.
    switch (p.kind) {
    case sheet::PassedOver::Kind::OwnOutput:
        report.leftOut(p.path, "own_output", "本程序输出的结果，未列入");
        break;
    case sheet::PassedOver::Kind::UnfinishedSave:
        report.leftOut(p.path, "unfinished_save", "本程序未完成的保存留下的临时文件夹，未列入");
        break;
    case sheet::PassedOver::Kind::FolderLeftOut: report.leftOut(p.path, "folder", p.reason); break;
    }
}

// Runs work(control); on a terminal, on a second thread while this one shows how many
// workbooks it has done, in the manner of the windows' titles.
template <class Work>
void withProgress(Log& log, const std::string& doing, Work&& work) {
    // Work gets the control in both cases, so the scanning functions need not know whether anyone
    // watches. Without a terminal it runs on the calling thread and its exceptions pass straight
    // through.
    sheet::WorkControl control;
    if (!log.showsProgress()) {
        work(control);
        return;
    }
    // Written by the worker before it sets finished and read here only after join, so it needs no
    // lock.
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    // An exception that leaves a thread's function ends the program, so everything is caught here
    // and carried over to the calling thread.
    std::thread t([&] {
        try {
            work(control);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set after a failure as well as after success; otherwise the loop below would never end.
        finished.store(true);
    });
    // Looks at the counters ten times a second, so a run on a terminal may last up to 100 ms
    // longer than its work. Meanwhile this thread writes to the log, so work must not log anything
    // itself.
    while (!finished.load()) {
        log.progress(doing, control.done(), control.total());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    t.join();
    log.endProgress();
    // Rethrown after the join and after the progress line is gone, so run's handlers see the
    // failure just as they do when the work runs on the calling thread.
    if (failure) std::rethrow_exception(failure);
}

// The grid that the extraction window shows, with its texts, for the export.
sheet::RowList exportGrid(const std::string& folder, std::shared_ptr<const sheet::RowList> rows,
                          const QStringList& headers, int columns, bool changshi) {
    // The model gets 0 where shownTexts passes 1: rows from an extraction have no heading row, and
    // their headings come separately. The export is built from the model's texts, not from the raw
    // rows, and changshi carries the choice on turning texts into numbers.
    ui::RowTableModel model(std::move(rows), 0, headers, columns);
    return extract::exportRows(qs(sheet::readable_name(folder)), extract::modelGrid(model), changshi);
}

// The texts a loaded table shows (as the window's view shows them before any edit).
twotable::CellTexts shownTexts(const std::shared_ptr<const sheet::RowList>& table) {
    // The headings are left empty because only cell texts are asked for. The column count is taken
    // from the table's first row, the label row.
    QStringList headers;
    const int columns = table->empty() ? 0 : int((*table)[0].size());
    // The returned function holds a share of the model, so it goes on working after this function
    // has returned.
    auto model = std::make_shared<ui::RowTableModel>(table, 1, headers, columns);
    return [model](int r, int c, std::string& out) { model->utf8Text(r, c, out); };
}

// Saves rows at path; the closing line says so, with leftOut (sheet::left_out_note) after it.
// dataRows: the rows under the headings, for the run report.
int save(Log& log, const std::string& path, const sheet::RowList& rows, const sheet::SaveOptions& options,
         const std::string& done, const std::string& leftOut, std::size_t dataRows) {
    // The last step of extract and gather. It returns kFailed when the workbook cannot be saved,
    // kLeftOut when leftOut has text and kDone otherwise, so the note in the closing line also
    // decides the exit code.
    std::string error;
    log.report().writing();
    std::vector<std::string> warnings;
    if (!sheet::save_xlsx(path, rows, options, &error, nullptr, nullptr, &warnings)) {
        log.line(sheet::save_failure_message(sheet::readable_name(path), error));
        return kFailed;
    }
    for (const std::string& w : warnings) log.line(w);
    // Entered only after the save has succeeded, so the report never lists a workbook that was not
    // written.
    log.report().wrote(path, dataRows);
    log.line(done + leftOut);
    return leftOut.empty() ? kDone : kLeftOut;
}

// ---- merge -------------------------------------------------------------------------------------

// --alias (repeated) and --alias-file: the template's aliases, checked against its labels.
std::vector<merge::LabelMatch::Alias> aliasesOf(const Args& a, const std::vector<std::string>& templ) {
    // some is passed to parse_aliases again and again without being cleared here, which relies on
    // each call replacing its content; out collects the results, command line first and files
    // after.
    std::vector<merge::LabelMatch::Alias> out, some;
    std::string error;
    for (const std::string& alias : a.all("--alias")) {
        if (!merge::parse_aliases(alias, templ, some, &error)) throw Refused{"--alias：" + error};
        out.insert(out.end(), some.begin(), some.end());
    }
    for (const std::string& file : a.all("--alias-file")) {
        std::string content;
        if (!readSmallFile(file, content, error))
            throw Refused{"无法读取标签别名文件[" + sheet::readable_name(file) + "]：" + error};
        // A byte order mark would otherwise become part of the first label and keep it from
        // matching.
        if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
        // Lines may end in CR LF; a carriage return left in place would become the last character
        // of an alias.
        std::erase(content, '\r');
        if (!merge::parse_aliases(content, templ, some, &error))
            throw Refused{"标签别名文件[" + sheet::readable_name(file) + "]：" + error};
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

// The scan's workbooks in the run report: those read, and those left out with the reason.
void reportScan(RunReport& report, const merge::ScanResult& res) {
    // A workbook whose labels do not fit is entered twice, as read and as left out, because it was
    // opened and judged. Those in skipped were not usable at all and are entered only as left out.
    for (const merge::ScannedWorkbook& wb : res.listed) {
        report.read(wb.path);
        if (!wb.outside.empty())
            report.leftOut(wb.path, "not_mergeable",
                           "标签[" + merge::unplaced_text(wb) + "]不在模板标签中，不能合并");
    }
    for (const merge::SkippedWorkbook& wb : res.skipped)
        report.leftOut(wb.path, wb.noLabelRow ? "no_label_row" : "unreadable", wb.reason);
    for (const merge::PassedOverInScan& p : res.passedOver) reportPassedOver(report, p.item);
}

// Settles the two rows, reads the template's labels, scans the folder against them and streams the
// rows of the fitting workbooks into the result. Up to the opening of the stream a broken rule
// throws Refused; from there on a failure gives kFailed.
int runMerge(const Args& a, Log& log) {
    const std::string root = folderArg(a, 0, "要合并的文件夹");
    if (a.positional.size() > 1) throw Refused{"多余的参数：" + a.positional[1]};
    const std::string sample = a.required("--template");
    int labelRow = 0, dataRow = 0;
    // No fallback is given here, so an absent --label-row reads as empty text and goes to the
    // numeric branch with its default.
    if (a.value("--label-row") == "auto") {
        // The rows guessed from the sample, as the window's tick box 自动识别 proposes them; a
        // data row given beside it stands.
        std::string error;
        const sheet::LabelRowGuess g = sheet::guess_label_row(sample, &error);
        if (!g.found())
            throw Refused{"未能识别模板文件的标签行" + (error.empty() ? std::string() : "（" + error + "）") +
                          "，请用 --label-row 和 --data-row 指定。"};
        labelRow = g.label_row;
        dataRow = a.has("--data-row") ? number(a.value("--data-row"), "数据行", 2, 11) : g.data_row;
        // Tells the guess itself. The rows really used, which differ from it when --data-row was
        // given, are logged further down.
        log.line("已识别模板文件：第" + std::to_string(g.label_row) + "行为标签名、第" +
                 std::to_string(g.data_row) + "行开始为数据。");
    } else {
        // The defaults are passed as text, so they go through the same range check as typed
        // numbers.
        labelRow = number(a.value("--label-row", "4"), "标签行", 1, 10);
        dataRow = number(a.value("--data-row", "6"), "数据行", 2, 11);
    }
    if (a.flags.count("--no-numbers") && a.has("--digits"))
        throw Refused{"--digits 与 --no-numbers 不能同时使用。"};
    merge::ScanOptions opt;
    opt.labelRow = labelRow;
    opt.dataRow = dataRow;
    // With --no-numbers the digit limit below still gets its default; this flag is what carries
    // the choice.
    opt.changshi = !a.flags.count("--no-numbers");
    opt.weishu = number(a.value("--digits", "8"), "位数", 2, 11);
    opt.passwords = passwordsOf(a);
    opt.labels.fold = a.flags.count("--fold-labels") != 0;
    const bool onlySerialRows = a.flags.count("--serial-only") != 0;
    const bool sourceColumn = a.flags.count("--source-column") != 0;
    const std::string out = outputPath(a);
    // The sample can be compared now, before anything is read. The folder's workbooks are compared
    // after the scan, when their names are known.
    refuseOverwritingInput(out, {sample});

    log.line("将根据您填写的第" + std::to_string(labelRow) + "行为标签名、第" + std::to_string(dataRow) +
             "行开始为数据 对模板文件进行解析……");
    std::string error;
    // The passwords are handed over because the sample may be an encrypted workbook too.
    const std::vector<std::string> labels = merge::sample_labels(sample, labelRow, &error, &opt.passwords);
    // The reason for the failure is only logged; the refusal itself is left to the test for an
    // empty template text below, which has its own fixed wording.
    if (labels.empty() && !error.empty())
        log.line("未能读取模板标签：" + error + "\n文件：" + sheet::readable_name(sample));
    if (!labels.empty()) log.report().read(sample);
    // The labels are joined into one text and split again, so templ, which the scan and the
    // aliases are checked against, holds the labels as this text gives them and not necessarily as
    // the cells do.
    const std::string text = merge::template_text(sheet::strip_commas(merge::join_labels(labels)));
    if (text.empty()) throw Refused{plain(merge::kEmptyTemplateRefusal)};
    const std::vector<std::string> templ = merge::split_labels(text);
    log.line("模板标签：" + text);
    // Serial rows can be told apart only by the serial label's column, so a template without it is
    // refused before the scan.
    if (onlySerialRows && std::find(templ.begin(), templ.end(), merge::kSerialLabel) == templ.end())
        throw Refused{plain(merge::kNoSerialLabelRefusal)};
    // Set only now because aliases are checked against the template's labels, yet before the scan,
    // which matches with them.
    opt.labels.aliases = aliasesOf(a, templ);

    merge::ScanResult res;
    withProgress(log, "正在检查工作簿",
                 [&](sheet::WorkControl& c) { res = merge::scan_folder(root, templ, opt, &c); });
    for (const std::string& line : merge::scan_log_lines(res, plain)) log.line(line);
    // Has to come before the refusals below, so that a run that ends in one still reports what was
    // read and what was left out.
    reportScan(log.report(), res);
    log.line(merge::scan_counts_line(sheet::readable_name(root), res, plain));
    log.line(merge::scan_merge_line(res));
    // Nothing listed at all has a message of its own; workbooks that were listed but do not fit
    // lead to the other refusal further down.
    if (res.listed.empty()) throw Refused{"没有文件。请浏览目录！"};
    // The last chance to refuse: the scan has just named the files, and opening the stream below
    // would start the output.
    refuseOverwritingInput(out, merge::scanned_files(res));
    refuseReportAmong(log, merge::scanned_files(res));

    // Takes table and source out of the fitting workbooks instead of copying them. From here on
    // res serves only for its names and counts, as in left_out_note at the end.
    std::vector<merge::MergeInput> inputs;
    for (merge::ScannedWorkbook& wb : res.listed)
        if (wb.outside.empty())
            inputs.push_back({sheet::readable_name(wb.name), std::move(wb.table), std::move(wb.source)});
    // A merge of nothing would replace an earlier result with a heading alone.
    if (inputs.empty()) throw Refused{plain(merge::kNothingMergeableRefusal)};
    std::size_t written = 0;
    try {
        log.report().writing();
        // Rows go to the stream while the workbooks are stacked, so the merged table is never held
        // whole as a RowList. The estimate is worked out from the inputs before the first row is
        // written.
        sheet::XlsxRowStream stream(out, merge::merge_estimate(inputs), nullptr, merge::save_options());
        written = merge::stack_workbooks(
            stream, templ, inputs, onlySerialRows,
            [&](std::size_t k, std::size_t n, const std::string& name) {
                // line removes the progress line, so the progress has to be drawn again after it.
                log.line("正在合并：" + name);
                log.progress("正在合并", k, n);
            },
            [&](const std::string& name) {
                log.line("文件[" + name + "]中没有 序号 标签，未合并其中的行。");
            },
            sourceColumn);
        // The last name's progress is cleared before the save is finished, since that step may
        // fail without drawing anything.
        log.endProgress();
        std::string saveError;
        std::vector<std::string> warnings;
        // Failure to finish is thrown so that it takes the same path as an error while stacking:
        // one log line and kFailed. The warnings are logged only after success.
        if (!stream.finish(&saveError, nullptr, &warnings))
            throw std::runtime_error(sheet::save_failure_message(sheet::readable_name(out), saveError));
        for (const std::string& w : warnings) log.line(w);
        log.report().wrote(out, written);
    } catch (const std::exception& e) {
        log.line(std::string("合并保存错误：") + e.what());
        return kFailed;
    }
    // Workbooks that do not fit the template were read and judged: only what could not be read
    // at all is left out.
    const std::string leftOut = merge::left_out_note(res);
    log.line("已合并保存为：" + sheet::readable_name(out) + leftOut);
    return leftOut.empty() ? kDone : kLeftOut;
}

// ---- two tables --------------------------------------------------------------------------------

// The rows of a result under its heading rows.
std::size_t dataRows(const sheet::RowList& rows, int headingRows) {
    // Compares before subtracting because the sizes are unsigned: 5 rows under 2 headings give 3,
    // while 1 row gives 0 instead of a huge number.
    return rows.size() > std::size_t(headingRows) ? rows.size() - std::size_t(headingRows) : 0;
}

// One side of a two-table job as loadTable leaves it. The table still has its label row first, and
// dic holds the labels that chosenLabels and runLookup accept.
struct Loaded {
    std::shared_ptr<const sheet::RowList> table;
    std::map<std::string, int> dic;
    // Data rows only, one less than the table's size; loadTable refuses the table when there are
    // none.
    int rows = 0;
    std::string guessed;  // the log's line on the rows guessed (auto), empty when they were given
};

// The lines on the rows guessed for tables A and B.
void logGuesses(Log& log, const Loaded& A, const Loaded& B) {
    // Logged after both tables are loaded and not inside loadTable, which runs on two threads at
    // once while the log is not locked. It also keeps A's line before B's.
    for (const Loaded* t : {&A, &B})
        if (!t->guessed.empty()) log.line(t->guessed);
}

// Reads one table and checks it. Tables A and B are loaded by two calls at the same time, so this
// only reads a and writes nothing but its own result; what it has to say goes into guessed or a
// Refused.
Loaded loadTable(const Args& a, std::size_t i, const char* side, const char* option, const char* fallback) {
    if (a.positional.size() <= i) throw Refused{std::string("缺少") + side + "表的工作簿。"};
    const std::string path = a.positional[i];
    const std::string rows = a.value(option, fallback);
    int labelRow = 0, dataRow = 0;
    Loaded l;
    if (rows == "auto") {
        // The rows guessed from the workbook, as the window's tick box 自动识别标签行 proposes them.
        std::string error;
        const sheet::LabelRowGuess g = sheet::guess_label_row(path, &error);
        // An unreadable workbook is told apart from one that was read but has no recognisable
        // label row; only the latter can be helped by giving the rows.
        if (!error.empty()) throw Refused{twotable::load_failure(side, error, sheet::readable_name(path))};
        if (!g.found())
            throw Refused{std::string("未能识别") + side + "表的标签行，请用 " + option +
                          " 指定标签行和数据行。"};
        labelRow = g.label_row;
        dataRow = g.data_row;
        l.guessed = std::string("已识别") + side + "表：第" + std::to_string(labelRow) + "行为标签名、第" +
                    std::to_string(dataRow) + "行开始为数据。";
    } else {
        std::tie(labelRow, dataRow) = rowPair(rows, option);
    }
    std::string error;
    sheet::RowList table = twotable::load_table(path, labelRow, dataRow, &error);
    // An empty table means the load failed, and error holds the reason. A table of just the label
    // row was read but gives 0 rows below, which is a different refusal.
    if (table.empty()) throw Refused{twotable::load_failure(side, error, sheet::readable_name(path))};
    l.rows = int(table.size()) - 1;
    if (l.rows <= 0) throw Refused{std::string("没有加载") + side + "表！"};
    l.dic = twotable::label_map(table);
    // Shared and constant from here on, so the models made by shownTexts can refer to the one
    // table instead of copying it.
    l.table = std::make_shared<const sheet::RowList>(std::move(table));
    return l;
}

// Tables A and B, read at the same time (B on a thread of its own); a refusal of A comes
// first, as when they are read one after the other.
std::pair<Loaded, Loaded> loadBoth(const Args& a) {
    // The async policy makes sure that a second thread starts at once. The lambda refers to a, so
    // this function must not return before that thread is done.
    std::future<Loaded> b =
        std::async(std::launch::async, [&a] { return loadTable(a, 1, "B", "--b-rows", "4,6"); });
    Loaded A;
    try {
        A = loadTable(a, 0, "A", "--a-rows", "1,2");
    } catch (...) {
        // Lets B finish before leaving, as its thread still reads a. Whatever B may have thrown is
        // dropped, and A's refusal goes on.
        b.wait();
        throw;
    }
    // get waits for B and rethrows its refusal, if it has one, on this thread.
    return {std::move(A), b.get()};
}

// Labels named on the command line, each one of the table's, none twice.
std::vector<std::string> chosenLabels(const std::string& text, const Loaded& t, const char* side,
                                      const char* option) {
    // Keeps the order typed, which pairs A's labels with B's in a comparison and is also the order
    // of the labels to return in a lookup. "姓名,姓名" is refused as a repeat.
    const std::vector<std::string> labels = labelList(text);
    if (labels.empty()) throw Refused{std::string("请设置") + side + "表标签（" + option + "）。"};
    std::set<std::string> seen;
    for (const std::string& l : labels) {
        if (!t.dic.count(l)) throw Refused{std::string(side) + "表中没有标签[" + l + "]。"};
        if (!seen.insert(l).second) throw Refused{"该标签已添加，不能重复添加。"};
    }
    return labels;
}

// --match: how key texts are matched.
twotable::KeyMatch keyMatch(const Args& a) {
    // Without --match the default settings stay, which compare the texts exactly.
    twotable::KeyMatch m;
    if (!a.has("--match")) return m;
    std::string bad;
    if (!twotable::parse_key_match(a.value("--match"), m, &bad))
        throw Refused{"--match 只能是 trim、width、case、zeros（英文逗号分开）：" + bad};
    return m;
}

// Cheap checks on the output folder come first, then both tables are loaded and compared. Nothing
// is created on disk before the last refusal has been passed.
int runCompare(const Args& a, Log& log) {
    if (a.positional.size() > 2) throw Refused{"多余的参数：" + a.positional[2]};
    {
        const std::string folder = outputPath(a);
        std::error_code ec;
        const std::filesystem::path at = sheet::platform::fs_path(folder);
        // A folder that does not exist yet is fine and is created later; only an existing path
        // that is no folder is refused.
        if (std::filesystem::exists(at, ec) && !std::filesystem::is_directory(at, ec))
            throw Refused{"输出文件夹[" + sheet::readable_name(folder) + "]是一个文件，不是文件夹。请另选输出文件夹。"};
        // The result names are fixed, so an input lying in the output folder under one of them
        // would be replaced. The refusal is found before the tables are read.
        const std::string overwrites =
            twotable::four_outputs_refusal(folder, a.positional, a.flags.count("--changes") != 0);
        if (!overwrites.empty()) throw Refused{overwrites};
    }
    const auto [A, B] = loadBoth(a);
    logGuesses(log, A, B);
    // Both positions exist here, because loadTable refuses when either is missing.
    log.report().read(a.positional[0]);
    log.report().read(a.positional[1]);
    const std::vector<std::string> la = chosenLabels(a.required("--key"), A, "A", "--key");
    // B's labels default to A's and are then looked up among B's own, so with "--key 工号" alone
    // both tables need a label 工号.
    const std::vector<std::string> lb = chosenLabels(a.value("--b-key", a.value("--key")), B, "B", "--b-key");
    const std::string folder = outputPath(a);
    const twotable::KeyMatch match = keyMatch(a);
    twotable::Comparison c;
    // False means that the two sides name different numbers of labels, as "--key 姓名,年龄" with
    // "--b-key 姓名" would.
    if (!twotable::compare_tables(A.rows, la, A.dic, shownTexts(A.table), B.rows, lb, B.dic,
                                  shownTexts(B.table), c, match))
        throw Refused{plain(twotable::kLabelCountRefusal)};
    const bool withChanges = a.flags.count("--changes") != 0;
    // Stays empty without --changes. It is still passed to changes_refusal below, which then has
    // to return no refusal.
    twotable::Changes changes;
    if (withChanges)
        changes = twotable::find_changes(c, twotable::compared_columns(A.dic, la, B.dic, lb), la,
                                         shownTexts(A.table), shownTexts(B.table));
    log.line(twotable::comparison_summary(c, match, withChanges ? &changes : nullptr));
    // The summary is logged first, so the counts are seen even when the run is refused for having
    // no matching rows.
    if (c.same == 0) throw Refused{plain(twotable::kNothingSameRefusal)};
    // A listing longer than a sheet is refused before any of the five is written.
    if (const std::string refusal = twotable::changes_refusal(changes); !refusal.empty())
        throw Refused{refusal};

    const twotable::FourTables f = twotable::four_tables(*A.table, *B.table, c);
    std::error_code ec;
    std::filesystem::create_directories(sheet::platform::fs_path(folder), ec);  // a failure shows in the first save
    // Pointers to the row lists, in the order of kFourNames. f has to stay alive until the last
    // one is saved.
    const std::vector<const sheet::RowList*> tables = twotable::four_outputs(f);
    log.report().writing();
    // In this order; a workbook saved before a failure stays on disk.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string path = folder + "/" + twotable::kFourNames[i];
        std::string error;
        std::vector<std::string> warnings;
        if (!sheet::save_xlsx(path, *tables[i], twotable::result_save_options(), &error, nullptr, nullptr,
                              &warnings)) {
            log.line(sheet::save_failure_message(path, error));
            return kFailed;
        }
        for (const std::string& w : warnings) log.line(twotable::kFourNames[i] + std::string("：") + w);
        log.report().wrote(path, dataRows(*tables[i], twotable::kResultHeadingRows));
    }
    if (withChanges) {
        // Written after the four tables, so a failure here returns kFailed with those four already
        // saved.
        const std::string path = folder + "/" + twotable::kChangesName;
        const sheet::RowList listing = twotable::changes_table(*A.table, *B.table, A.dic, changes);
        std::string error;
        std::vector<std::string> warnings;
        if (!sheet::save_xlsx(path, listing, twotable::result_save_options(), &error, nullptr, nullptr,
                              &warnings)) {
            log.line(sheet::save_failure_message(path, error));
            return kFailed;
        }
        for (const std::string& w : warnings) log.line(std::string(twotable::kChangesName) + "：" + w);
        log.report().wrote(path, dataRows(listing, twotable::kResultHeadingRows));
        log.line("已经输出四个表和" + std::string(twotable::kChangesName) + "在目录[" +
                 sheet::readable_name(folder) + "]下。");
        return kDone;
    }
    log.line("已经输出四个表在目录[" + sheet::readable_name(folder) + "]下。");
    return kDone;
}

// Checks the output, loads both tables, fills a LookupSettings from the options and hands it to
// the lookup functions. Matching and building the result are separate steps, so a result that
// cannot be written is refused before its rows are built.
int runLookup(const Args& a, Log& log) {
    if (a.positional.size() > 2) throw Refused{"多余的参数：" + a.positional[2]};
    refuseOverwritingInput(outputPath(a), a.positional);
    const auto [A, B] = loadBoth(a);
    logGuesses(log, A, B);
    log.report().read(a.positional[0]);
    log.report().read(a.positional[1]);
    twotable::LookupSettings s;
    // These three are tested by hand instead of through required, since each has its own wording.
    if (!a.has("--a-key")) throw Refused{"请设置A表查找标签1。"};
    if (!a.has("--b-key")) throw Refused{"请设置B表比对标签2。"};
    if (!a.has("--return")) throw Refused{"请设置B表返回标签3。"};
    s.lookup_label = a.value("--a-key");
    s.match_label = a.value("--b-key");
    // Single labels are looked up exactly as typed and are not split at commas; only --return
    // takes a list.
    if (!A.dic.count(s.lookup_label)) throw Refused{"A表中没有标签[" + s.lookup_label + "]。"};
    if (!B.dic.count(s.match_label)) throw Refused{"B表中没有标签[" + s.match_label + "]。"};
    s.return_labels = chosenLabels(a.value("--return"), B, "B", "--return");
    const std::string policy = a.value("--policy", "all");
    // Each policy is accepted by its English or its Chinese name; without the option, all matches
    // are returned.
    if (policy == "all" || policy == "全部") s.policy = twotable::Policy::All;
    else if (policy == "first" || policy == "首行") s.policy = twotable::Policy::First;
    else if (policy == "last" || policy == "末行") s.policy = twotable::Policy::Last;
    else if (policy == "join" || policy == "合并") s.policy = twotable::Policy::Join;
    else throw Refused{"--policy 须为 all、first、last 或 join：" + policy};
    if (a.has("--sep")) {
        // Presence is tested, not text, because an empty separator is allowed. Without the option
        // the default in LookupSettings stays.
        if (s.policy != twotable::Policy::Join) throw Refused{"--sep 只用于 --policy join。"};
        s.separator = a.value("--sep");
    }
    s.count = a.flags.count("--count") != 0;
    s.match = keyMatch(a);
    // "--not-found=" gives an empty text, because the fallback serves only when the option is
    // absent.
    s.not_found = a.value("--not-found", "未找到");
    // Whether a condition applies is kept apart from its text, so an empty expression is still
    // passed on as one that was given.
    s.use_a = a.has("--a-if");
    s.cond_a = a.value("--a-if");
    s.use_b = a.has("--b-if");
    s.cond_b = a.value("--b-if");
    const std::string out = outputPath(a);
    // All of B, as choosing the match label sets the window's range (its boxes end at 999999).
    s.first = 1;
    // With 50 data rows in B the range is 1 to 50; rows past kRangeMax are not searched.
    s.last = std::min(B.rows, twotable::kRangeMax);
    if (!twotable::clamp_range(s.first, s.last, B.rows)) throw Refused{plain(twotable::kRangeRefusal)};
    // Problems that the settings and the label maps alone can show are found here, before any row
    // is matched.
    const twotable::PreparedLookup p = twotable::prepare_lookup(s, A.dic, B.dic);
    if (!p.refusal.empty()) throw Refused{p.refusal};

    // Finds which rows belong together without building any output. The refusal test below needs
    // these matches, and lookup_result then uses the same ones.
    const twotable::LookupMatches m = twotable::lookup_matches(*A.table, *B.table, A.dic, B.dic, s, p,
                                                               shownTexts(A.table), shownTexts(B.table));
    if (const std::string refusal = twotable::lookup_refusal(*B.table, B.dic, s, m); !refusal.empty())
        throw Refused{refusal};
    const sheet::RowList rows = twotable::lookup_result(*A.table, *B.table, B.dic, s, m);
    std::string error;
    log.report().writing();
    std::vector<std::string> warnings;
    if (!sheet::save_xlsx(out, rows, twotable::result_save_options(), &error, nullptr, nullptr, &warnings)) {
        log.line("输出 " + sheet::readable_name(out) + "错误：" + error + "。");
        return kFailed;
    }
    for (const std::string& w : warnings) log.line(w);
    log.report().wrote(out, dataRows(rows, twotable::kResultHeadingRows));
    log.line("已经输出 " + sheet::readable_name(out) + "。" + twotable::key_match_note(s.match));
    // Only the match settings reach the closing line. Lookup has no inputs that could be passed
    // over, so a successful run always returns kDone.
    return kDone;
}

// ---- extraction and gathering ---------------------------------------------------------------------

struct Folder {
    // What scanFolder found, shared by extract and gather.
    std::string root;
    // The order counts: a ReadFailure names its workbook by its index in this list.
    std::vector<std::string> paths;
    // Used for the closing note, so a folder that could not be listed makes the exit code kLeftOut
    // even when each workbook found was read.
    std::size_t foldersLeftOut = 0;
    std::vector<sheet::PassedOver> passedOver;
};

// The workbooks of the folder tree, logged as the extraction window lists them.
Folder scanFolder(const Args& a, Log& log) {
    // The folder argument is checked before the count of arguments, so a missing folder is named
    // first. Only names are gathered here; the workbooks are read later.
    Folder f;
    f.root = folderArg(a, 0, "文件夹");
    if (a.positional.size() > 1) throw Refused{"多余的参数：" + a.positional[1]};
    sheet::WorkbookList found;
    withProgress(log, "正在浏览目录，已找到工作簿",
                 [&](sheet::WorkControl& c) { found = extract::findWorkbooks(f.root, {}, &c); });
    // Logged after withProgress has returned, when no progress line is drawn any more.
    log.line(extract::listingSummary(sheet::readable_name(f.root), found.workbooks.size(), plain));
    for (const std::string& line : extract::listingLines(found, plain)) log.line(line);
    for (sheet::FoundFile& file : found.workbooks) f.paths.push_back(std::move(file.path));
    // Asked while found is still whole; the next line moves passedOver out of it.
    f.foldersLeftOut = found.foldersLeftOut();
    f.passedOver = std::move(found.passedOver);
    return f;
}

void logUnreadable(Log& log, const Folder& folder, const std::vector<extract::ReadFailure>& failures) {
    const std::vector<std::string>& paths = folder.paths;
    // The run report: every workbook read, and the ones left out with the reason.
    RunReport& report = log.report();
    // Walks paths and failures side by side, which needs the failures in rising order of index.
    // With four paths and failures at 1 and 3, paths 0 and 2 are entered as read and the other two
    // as left out.
    std::size_t next = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (next < failures.size() && failures[next].index == i) {
            report.leftOut(paths[i], "unreadable", failures[next].reason);
            ++next;
        } else {
            report.read(paths[i]);
        }
    }
    for (const sheet::PassedOver& p : folder.passedOver) reportPassedOver(report, p);
    // The log names only the file, the part after the last slash, while the report above has the
    // full path.
    for (const extract::ReadFailure& fail : failures) {
        const std::string& path = paths[fail.index];
        const std::size_t slash = path.rfind('/');
        log.line("文件[" + sheet::readable_name(slash == std::string::npos ? path : path.substr(slash + 1)) +
                 "]无法读取：" + fail.reason);
    }
}

// One --filter: "COL[/DETAIL][/数值][/含空]:EXPR".
extract::StripInput filterStrip(const std::string& typed, int k) {
    // Parses one filter; k is its number, counted from 1, for the messages. "D/B/数值:x>=60" gives
    // the filter column D, the detail column B, comparison by value and the expression "x>=60".
    const QString s = qs(typed);
    // The first colon, half or full width, ends the column part; later ones belong to the
    // expression.
    int colon = -1;
    for (int i = 0; i < s.size(); ++i)
        if (s[i] == QLatin1Char(':') || s[i] == QChar(0xFF1A)) {
            colon = i;
            break;
        }
    if (colon < 0)
        throw Refused{"筛选条件" + std::to_string(k) + "须写作“筛选列[/细则列][/数值][/含空]:表达式”：" +
                      typed};
    extract::StripInput in;
    // Marks the strip as in use, as the window's tick box does; a filter given on the command line
    // always counts.
    in.ticked = true;
    in.expression = s.mid(colon + 1);
    const QStringList fields = s.left(colon).split(QLatin1Char('/'));
    in.filter = fields.value(0);
    // Known words are tried first and may stand in any order. An unknown one is taken as the
    // detail column only right after the filter column: "D/数值/B:x>1" is refused because B comes
    // third.
    for (int i = 1; i < fields.size(); ++i) {
        const QString f = fields[i].trimmed();
        if (f == QStringLiteral("数值") || f.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
            in.byValue = true;
        else if (f == QStringLiteral("字数") || f.compare(QLatin1String("length"), Qt::CaseInsensitive) == 0)
            in.byValue = false;
        else if (f == QStringLiteral("含空") ||
                 f.compare(QLatin1String("keep-empty"), Qt::CaseInsensitive) == 0)
            in.ignoreEmpty = false;
        else if (i == 1) in.detail = fields[i];
        else throw Refused{"筛选条件" + std::to_string(k) + "中有不认识的项“" + us(f) + "”：" + typed};
    }
    return in;
}

// Options are checked first, then the folder is listed, and only then are the workbooks opened.
// Refusals that depend on the list, such as an output that is one of the workbooks, stand between
// the last two.
int runExtract(const Args& a, Log& log) {
    const QString addresses = extract::normaliseList(qs(a.value("--cells")));
    const int sheetNumber = number(a.value("--sheet", "1"), "工作表序号", 1, 99);
    const std::vector<std::string> filters = a.all("--filter");
    if (filters.size() > 3) throw Refused{"筛选条件最多3个。"};
    std::vector<extract::StripInput> strips;
    // All filters are parsed before the folder is scanned, so a mistyped one is refused at once.
    for (std::size_t i = 0; i < filters.size(); ++i) strips.push_back(filterStrip(filters[i], int(i) + 1));
    const std::string out = outputPath(a);
    const sheet::Passwords passwords = passwordsOf(a);
    const Folder folder = scanFolder(a, log);
    // An empty folder is reported before missing cells, although the cells are already known by
    // now.
    if (folder.paths.empty()) throw Refused{us(extract::msg::noFiles())};
    if (addresses.isEmpty()) throw Refused{us(extract::msg::noAddresses())};
    refuseOverwritingInput(out, folder.paths);
    refuseReportAmong(log, folder.paths);
    std::vector<extract::FilterCondition> conditions;
    QString error;
    // Checks the contents of the strips, which filterStrip only took apart.
    if (!extract::collectConditions(strips, &conditions, &error)) throw Refused{us(error)};
    const QStringList chosen = extract::splitList(addresses);
    const bool sourceColumn = !a.flags.count("--no-source-column");
    // Worked out from the counts of workbooks and cells, so a result too large for a sheet is
    // refused before any workbook is opened.
    const QString beyond =
        extract::extractionBeyondSheet(folder.paths.size(), int(chosen.size()), sourceColumn);
    if (!beyond.isEmpty()) throw Refused{us(beyond)};

    std::vector<extract::ReadFailure> unreadable;
    std::shared_ptr<sheet::RowList> rows;
    // One text for each path, in the same order. It is passed by pointer, and only when the source
    // column is wanted, so it has to live until the extraction is over.
    const std::vector<std::string> sources = extract::sourceTexts(folder.root, folder.paths);
    withProgress(log, "正在提取", [&](sheet::WorkControl& c) {
        // Assigned on the worker thread when there is a progress line; reading rows afterwards is
        // sound because withProgress joins that thread before it returns.
        rows = std::make_shared<sheet::RowList>(
            extract::extractRows(folder.paths, sheetNumber, chosen, conditions, &unreadable, &c,
                                 sourceColumn ? &sources : nullptr, &passwords));
    });
    // Comes before the refusal for no data, so that the user learns which workbooks could not be
    // read even when nothing is exported.
    logUnreadable(log, folder, unreadable);
    if (rows->empty()) throw Refused{"没有数据，不能导出。"};
    const sheet::RowList grid = exportGrid(
        folder.root, rows, extract::extractionHeaders(chosen, sourceColumn),
        extract::extractionColumns(int(chosen.size()), sourceColumn), !a.flags.count("--no-numbers"));
    // rows is still held here, since exportGrid got a share of it. The count is the rows without
    // headings, as the run report wants it.
    return save(log, out, grid, extract::exportSaveOptions(), "已保存为：" + sheet::readable_name(out),
                sheet::left_out_note(unreadable.size(), folder.foldersLeftOut), rows->size());
}

// Follows the same course as runExtract, but the result's headings and column count come from the
// gathering itself, because they depend on the workbooks read.
int runGather(const Args& a, Log& log) {
    const QString addresses = extract::normaliseList(qs(a.value("--cells")));
    const QString letters = extract::normaliseList(qs(a.value("--columns")));
    const int sheetNumber = number(a.value("--sheet", "1"), "工作表序号", 1, 99);
    const std::string out = outputPath(a);
    const sheet::Passwords passwords = passwordsOf(a);
    const Folder folder = scanFolder(a, log);
    if (folder.paths.empty()) throw Refused{us(extract::msg::noFiles())};
    if (addresses.isEmpty()) throw Refused{us(extract::msg::noIdentifier())};
    if (letters.isEmpty()) throw Refused{us(extract::msg::noColumns())};
    refuseOverwritingInput(out, folder.paths);
    refuseReportAmong(log, folder.paths);
    extract::GatherResult res;
    // The check for an empty list above guards this front(); any further cells are not used.
    const QString identifier = extract::splitList(addresses).front();
    const QStringList columns = extract::splitList(letters);
    withProgress(log, "正在汇总", [&](sheet::WorkControl& c) {
        res = extract::gatherRows(folder.paths, sheetNumber, identifier, columns, &c, &passwords);
    });
    logUnreadable(log, folder, res.unreadable);
    // An error of the gathering as a whole. It is tested after the unreadable workbooks have been
    // logged, as they may explain it.
    if (!res.error.isEmpty()) throw Refused{us(res.error)};
    if (res.rows.empty()) throw Refused{"没有数据，不能导出。"};
    // Counted now because the next statement moves the rows away.
    const std::size_t gathered = res.rows.size();
    const sheet::RowList grid = exportGrid(folder.root, std::make_shared<sheet::RowList>(std::move(res.rows)),
                                           res.headers, res.columns, !a.flags.count("--no-numbers"));
    return save(log, out, grid, extract::exportSaveOptions(), "已保存为：" + sheet::readable_name(out),
                sheet::left_out_note(res.unreadable.size(), folder.foldersLeftOut), gathered);
}

// ---- the run report ------------------------------------------------------------------------------

// The options of the command line as the report lists them; of the passwords only their number.
std::vector<RunReport::Option> reportOptions(const Args& a) {
    // Args keeps options and flags sorted by name, so the report lists them in that order and not
    // as typed; options with values come before the flags.
    std::vector<RunReport::Option> out;
    for (const auto& [name, values] : a.values) {
        if (name == "--report") continue;
        RunReport::Option o;
        o.name = name;
        // Only the number of values is copied, so the passwords never reach the report.
        // --password-file goes the ordinary way and is listed with its path.
        if (name == "--password") {
            o.secret = true;
            o.secretCount = values.size();
        } else {
            o.values = values;
        }
        out.push_back(std::move(o));
    }
    for (const std::string& flag : a.flags) out.push_back({flag, {}, true});
    return out;
}

// Refuses a report that would replace a file the command line names: an input, the password
// file, the output (for compare, one of the four workbooks in the output folder).
void refuseReportOfRun(Log& log, const Args& a, const std::string& verb) {
    // Runs before the verb and covers what the command line alone tells. The workbooks inside a
    // folder are checked by merge, extract and gather after their scans.
    if (log.reportPath.empty()) {
        if (a.has("--report")) throw Refused{"--report 须给出报告文件的名称。"};
        return;
    }
    std::vector<std::string> inputs = a.positional;
    // Inputs that are named by an option rather than by position.
    for (const char* option : {"--template", "--password-file", "--alias-file"})
        for (const std::string& v : a.all(option)) inputs.push_back(v);
    refuseReportAmong(log, inputs);
    std::vector<std::string> outputs;
    const std::string output = a.value("--output");
    if (!output.empty()) {
        // For compare the output is a folder, so the names of the workbooks inside it are added.
        outputs.push_back(output);
        if (verb == "compare")
            for (const auto& name : twotable::kFourNames) outputs.push_back(output + "/" + std::string(name));
    }
    refuseReportAmong(log, outputs, true);
}

// Writes the run report, when one was asked for and not refused; a report that cannot be
// written makes a run that succeeded fail (exit code 2), its workbooks written all the same.
int writeReport(Log& log, int rc) {
    // rc comes back unchanged when there is nothing to write. A refused or failed run gets its
    // report too, as long as the path was accepted.
    if (log.reportPath.empty() || log.reportRefused) return rc;
    std::string error;
    // The exit code in the report is the run's own, fixed before the saving; if that saving fails
    // there is no report that could contradict the code returned.
    if (sheet::save_file(log.reportPath, log.report().json(rc), &error)) return rc;
    log.line("运行报告" + sheet::save_failure_message(sheet::readable_name(log.reportPath), error));
    // Only the two codes that mean a written result are turned into a failure; a refusal keeps its
    // own code.
    return rc == kDone || rc == kLeftOut ? kFailed : rc;
}

// One entry of the verb table: the name typed, its help text, the options parse accepts for it and
// the function that does the work.
struct Verb {
    const char* name;
    const char* help;
    std::set<std::string> withValue;
    std::set<std::string> flags;
    // Returns the exit code, or throws Refused or another exception for run to translate.
    int (*run)(const Args&, Log&);
};

// Built once on first use and never changed afterwards, so run may keep a pointer to an entry. A
// new verb added here is found by run, by "help" and by the list in unknown_word without further
// changes.
const std::vector<Verb>& verbs() {
    static const std::vector<Verb> v = {
        {"merge",
         kMergeHelp,
         {"--template", "--label-row", "--data-row", "--digits", "--password", "--password-file", "--alias",
          "--alias-file", "--report", "--output"},
         {"--no-numbers", "--serial-only", "--source-column", "--fold-labels"},
         runMerge},
        {"compare",
         kCompareHelp,
         {"--key", "--b-key", "--a-rows", "--b-rows", "--match", "--report", "--output"},
         {"--changes"},
         runCompare},
        {"lookup",
         kLookupHelp,
         {"--a-key", "--b-key", "--return", "--policy", "--a-rows", "--b-rows", "--a-if", "--b-if",
          "--not-found", "--sep", "--match", "--report", "--output"},
         {"--count"},
         runLookup},
        {"extract",
         kExtractHelp,
         {"--cells", "--sheet", "--filter", "--password", "--password-file", "--report", "--output"},
         {"--no-numbers", "--no-source-column"},
         runExtract},
        {"gather",
         kGatherHelp,
         {"--cells", "--columns", "--sheet", "--password", "--password-file", "--report", "--output"},
         {"--no-numbers"},
         runGather},
    };
    return v;
}

// Whether arg names one of the options Qt's application object takes from the command line
// (with one dash, or two as Qt allows too; a value after "=" or in the next argument). Qt
// removes those it takes; main hands whatever it leaves to run.
bool is_qt_option(const std::string& arg) {
    static const std::set<std::string> names = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
        "qwindowicon", "qwindowtitle", "reverse", "session", "display", "geometry", "style", "stylesheet",
        "widgetcount", "nograb", "dograb", "sync", "name", "title", "visual", "testability"};
    // The two dashes are tested first, since such an argument begins with one dash as well. A word
    // without a dash is never a Qt option, so verbs pass through.
    const std::size_t dashes = arg.compare(0, 2, "--") == 0 ? 2 : arg.compare(0, 1, "-") == 0 ? 1 : 0;
    if (dashes == 0) return false;
    const std::string name = arg.substr(dashes);
    // Cuts the name at "=": "-platform=offscreen" is looked up as "platform". Without "=" find
    // returns npos and the whole name is used.
    return names.count(name.substr(0, name.find('='))) != 0;
}

// Says on err that word is not known, and what is (the verbs, --help, --version).
int unknown_word(const std::string& word, std::ostream& err) {
    // The list of verbs is taken from the table, so the message follows it. No Log or report
    // exists at this point, hence the direct write to err.
    std::string known;
    for (const Verb& v : verbs()) known += (known.empty() ? "" : "、") + std::string(v.name);
    err << "未知的参数：" << word << "\n"
        << "可用的有：动词 " << known << "，以及 --help（说明）、--version（版本）；不带参数时打开程序的窗口。\n"
        << "用法见 marrowin --help。\n";
    return kUnknownWord;
}

}  // namespace

// The macro has to expand to a string that lives as long as the program, since only a pointer is
// returned.
const char* version() { return MARROWIN_VERSION; }

// Only the first argument decides. Without arguments, or with a Qt option first, the answer is
// false; a mistyped verb gives true, so that run can name it as unknown.
bool is_batch(const std::vector<std::string>& args) {
    return !args.empty() && !is_qt_option(args[0]);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    // Numbers are written with the "C" conventions, whatever the environment's locale.
    std::setlocale(LC_NUMERIC, "C");
    // "help merge" prints that verb's help; "help" with an unknown word falls through to the main
    // help and still counts as success.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() > 1 && args[0] == "help") {
            for (const Verb& v : verbs())
                if (args[1] == v.name) {
                    out << v.help;
                    return kDone;
                }
        }
        out << kMainHelp;
        return kDone;
    }
    if (args[0] == "--version") {
        // The version stands alone; anything after it is refused as an unknown word.
        if (args.size() > 1) return unknown_word(args[1], err);
        out << "marrowin " << version() << "\n";
        return kDone;
    }
    const Verb* verb = nullptr;
    for (const Verb& v : verbs())
        if (args[0] == v.name) verb = &v;
    if (!verb) return unknown_word(args[0], err);
    // Declared before the log, which refers to it, and so destroyed after it.
    RunReport report(verb->name);
    Log log(err, progress, report);
    // A command line that cannot be parsed gets no report: what its report would replace (one
    // of the folder's files, say) is not known.
    int rc = kFailed;
    // The report path is still empty while parse runs, so if parsing fails writeReport below
    // returns the code without writing anything.
    try {
        const Args a = parse(args, 1, verb->withValue, verb->flags, verb->name);
        // Leaves before the report path is set, so asking for help never writes a report or
        // touches a workbook.
        if (a.help) {
            out << verb->help;
            return kDone;
        }
        // Set before the checks that may refuse it. From here on a refusal also ends up in the
        // report, unless the report file itself was the reason.
        log.reportPath = a.value("--report");
        report.setArguments(a.positional, reportOptions(a));
        report.setOutput(a.value("--output"));
        refuseReportOfRun(log, a, verb->name);
        rc = verb->run(a, log);
    } catch (const Refused& r) {
        // Refused input gives kRefused, while a stopped run or any other exception gives kFailed.
        // The text is logged before the report is written, so it is part of it.
        log.line(r.text);
        rc = kRefused;
    } catch (const sheet::WorkStopped&) {
        log.line("已停止。");
        rc = kFailed;
    } catch (const std::exception& e) {
        log.line(e.what());
        rc = kFailed;
    }
    // Comes after the handlers, so the report holds the final code and the last log line.
    return writeReport(log, rc);
}

}  // namespace batch
