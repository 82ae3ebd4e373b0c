/*
 * Generates synthetic card-file records and writes them to SQLite files, and keeps one cached file
 * per record count and seed for the benchmarks. A seeded splitmix generator (Rng) makes every
 * choice, so a given seed and count give the same record text; RecordGenerator::State holds it,
 * together with a clock for the key column and a few JPEG portraits drawn once by makeSamplePhotos
 * and handed out by record index. generateDatabase draws records one at a time from
 * RecordGenerator::next and binds them into one prepared insert inside a single transaction. It
 * writes to a file beside the target and renames that file into place only when complete.
 * ensureBenchDatabase reuses a cached file whose max rowid equals the count and generates it
 * otherwise; copyBenchDatabase copies it to a writable path.
 */
#include "Generator.h"

#include "records/core/Database.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTimeZone>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace morvane::bench {

// The table comes from the program's own create statement, so generated files have the columns the
// program reads.
const char *const kCreateCommerceSql = morvane::kCreateTableSql;

// 33 parameters in column order: ?1 to ?30 are item1 to item30, ?31 is note, ?32 is random and ?33
// is photo; generateDatabase binds by these indexes.
const char *const kInsertCommerceSql =
    "INSERT INTO commerce (item1,item2,item3,item4,item5,item6,item7,item8,item9,item10,"
    "item11,item12,item13,item14,item15,item16,item17,item18,item19,item20,item21,item22,"
    "item23,item24,item25,item26,item27,item28,item29,item30,note,random,photo) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,"
    "?24,?25,?26,?27,?28,?29,?30,?31,?32,?33)";

namespace {

// splitmix64: tiny, fast and identical on every compiler, unlike the
// distributions of <random>.
class Rng {
public:
    // The seed is the whole starting state: two Rngs with equal seeds give equal sequences, and
    // copying an Rng duplicates its future.
    explicit Rng(quint64 seed) : s(seed) {}
    quint64 next()
    {
        // The state advances by a fixed constant each call; the two multiply-xor rounds then mix
        // it into the output.
        quint64 z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return n <= 1 ? 0 : int(next() % quint64(n)); }
    // lo .. hi inclusive
    qint64 range(qint64 lo, qint64 hi) { return lo + qint64(next() % quint64(hi - lo + 1)); }
    // below(100) gives 0 to 99, so percent(35) is true for 35 of the 100 values; percent(0) is
    // never true and percent(100) always is.
    bool percent(int p) { return below(100) < p; }
    // The index comes from below(N). For a one-element array, below returns 0 without drawing, so
    // the sequence does not advance.
    template <typename T, size_t N> const T &pick(const T (&a)[N]) { return a[below(int(N))]; }

private:
    quint64 s;
};

// count decimal digits, each drawn on its own; leading zeros are kept, so the result stays a
// string of exactly count characters.
QString digits(Rng &r, int count)
{
    QString s;
    s.reserve(count);
    for (int i = 0; i < count; ++i)
        s.append(QChar(u'0' + r.below(10)));
    return s;
}

// ---- content pools -------------------------------------------------------

struct Surname { const char16_t *han; const char *latin; };
// 52 surnames, the last two of two characters. Some Latin spellings repeat (Hsu, Yu, Lu), so
// e-mail names can share a surname part.
const Surname kSurnames[] = {
    {u"陳", "Chen"}, {u"林", "Lin"}, {u"黃", "Huang"}, {u"張", "Chang"}, {u"李", "Lee"},
    {u"王", "Wang"}, {u"吳", "Wu"}, {u"劉", "Liu"}, {u"蔡", "Tsai"}, {u"楊", "Yang"},
    {u"許", "Hsu"}, {u"鄭", "Cheng"}, {u"謝", "Hsieh"}, {u"郭", "Kuo"}, {u"洪", "Hung"},
    {u"曾", "Tseng"}, {u"邱", "Chiu"}, {u"廖", "Liao"}, {u"賴", "Lai"}, {u"周", "Chou"},
    {u"徐", "Hsu"}, {u"蘇", "Su"}, {u"葉", "Yeh"}, {u"莊", "Chuang"}, {u"呂", "Lu"},
    {u"江", "Chiang"}, {u"何", "Ho"}, {u"蕭", "Hsiao"}, {u"羅", "Lo"}, {u"高", "Kao"},
    {u"潘", "Pan"}, {u"簡", "Chien"}, {u"朱", "Chu"}, {u"鍾", "Chung"}, {u"彭", "Peng"},
    {u"游", "Yu"}, {u"詹", "Chan"}, {u"胡", "Hu"}, {u"施", "Shih"}, {u"沈", "Shen"},
    {u"余", "Yu"}, {u"盧", "Lu"}, {u"梁", "Liang"}, {u"趙", "Chao"}, {u"顏", "Yen"},
    {u"柯", "Ko"}, {u"翁", "Weng"}, {u"魏", "Wei"}, {u"孫", "Sun"}, {u"戴", "Tai"},
    {u"歐陽", "Ouyang"}, {u"司馬", "Szuma"},
};

// A string literal, so its array includes the terminating null; chineseName picks from size - 1 to
// leave that null out.
const char16_t kGivenChars[] =
    u"志明雅婷家豪怡君俊傑宗翰淑芬建宏美玲佳穎冠宇承恩詩涵育誠彥廷柏均欣子軒宥辰品妤"
    u"惠如文華秀英國強政達思哲瑋郁萱凱翔信安麗珍清水春嬌金龍偉倫靜宜嘉慧瑞祥秋月正雄"
    u"立德忠義玉蘭心怡亭筠晴昱婕孟庭紹鈞永福";

const char *const kEnglishNames[] = {
    "Amy", "Kevin", "Jason", "Vivian", "Grace", "Eric", "Jack", "Emily", "Tony", "Peggy",
    "Sandy", "Allen", "Wendy", "Andy", "Cindy", "Jerry", "Irene", "Frank", "Ivy", "Sam",
    "Tina", "Ken", "Joyce", "Vincent", "Alice", "Michael", "David", "Judy", "Steven", "Annie",
};

struct District { const char16_t *name; int zip; };
struct City {
    const char16_t *name;      // official form with 臺
    const char16_t *casual;    // the form people often type (台), or nullptr
    const char *area;          // phone area code
    // landline puts the dash before the last four digits: 8 local digits split 4 + 4, 7 split 3 +
    // 4, 6 split 2 + 4.
    int localDigits;           // digits after the area code
    // A relative share of picks. The 19 weights sum to 102, so the first city comes up 20 times in
    // 102.
    int weight;
    // Every city needs at least one district; address indexes the list with below(size).
    std::vector<District> districts;
};

const City kCities[] = {
    {u"臺北市", u"台北市", "02", 8, 20, {{u"中正區", 100}, {u"大同區", 103}, {u"中山區", 104}, {u"松山區", 105},
        {u"大安區", 106}, {u"萬華區", 108}, {u"信義區", 110}, {u"士林區", 111}, {u"北投區", 112},
        {u"內湖區", 114}, {u"南港區", 115}, {u"文山區", 116}}},
    {u"新北市", nullptr, "02", 8, 20, {{u"板橋區", 220}, {u"汐止區", 221}, {u"新店區", 231}, {u"永和區", 234},
        {u"中和區", 235}, {u"土城區", 236}, {u"樹林區", 238}, {u"三重區", 241}, {u"新莊區", 242},
        {u"蘆洲區", 247}}},
    {u"桃園市", nullptr, "03", 7, 10, {{u"中壢區", 320}, {u"平鎮區", 324}, {u"楊梅區", 326}, {u"桃園區", 330},
        {u"龜山區", 333}, {u"八德區", 334}, {u"蘆竹區", 338}}},
    {u"臺中市", u"台中市", "04", 8, 12, {{u"中區", 400}, {u"東區", 401}, {u"南區", 402}, {u"西區", 403},
        {u"北區", 404}, {u"北屯區", 406}, {u"西屯區", 407}, {u"南屯區", 408}, {u"太平區", 411},
        {u"大里區", 412}, {u"豐原區", 420}}},
    {u"臺南市", u"台南市", "06", 7, 8, {{u"中西區", 700}, {u"東區", 701}, {u"南區", 702}, {u"北區", 704},
        {u"安平區", 708}, {u"安南區", 709}, {u"永康區", 710}, {u"新營區", 730}}},
    {u"高雄市", nullptr, "07", 7, 12, {{u"新興區", 800}, {u"前金區", 801}, {u"苓雅區", 802}, {u"鹽埕區", 803},
        {u"鼓山區", 804}, {u"前鎮區", 806}, {u"三民區", 807}, {u"楠梓區", 811}, {u"左營區", 813},
        {u"鳳山區", 830}}},
    {u"基隆市", nullptr, "02", 8, 2, {{u"仁愛區", 200}, {u"信義區", 201}, {u"中正區", 202}, {u"七堵區", 206}}},
    {u"新竹市", nullptr, "03", 7, 3, {{u"東區", 300}, {u"北區", 300}, {u"香山區", 300}}},
    {u"新竹縣", nullptr, "03", 7, 2, {{u"竹北市", 302}, {u"湖口鄉", 303}, {u"竹東鎮", 310}}},
    {u"苗栗縣", nullptr, "037", 6, 1, {{u"竹南鎮", 350}, {u"頭份市", 351}, {u"苗栗市", 360}}},
    {u"彰化縣", nullptr, "04", 7, 3, {{u"彰化市", 500}, {u"鹿港鎮", 505}, {u"和美鎮", 508}, {u"員林市", 510}}},
    {u"南投縣", nullptr, "049", 7, 1, {{u"南投市", 540}, {u"草屯鎮", 542}, {u"埔里鎮", 545}}},
    {u"雲林縣", nullptr, "05", 7, 1, {{u"虎尾鎮", 632}, {u"斗六市", 640}, {u"西螺鎮", 648}}},
    {u"嘉義市", nullptr, "05", 7, 1, {{u"東區", 600}, {u"西區", 600}}},
    {u"嘉義縣", nullptr, "05", 7, 1, {{u"太保市", 612}, {u"朴子市", 613}, {u"民雄鄉", 621}}},
    {u"屏東縣", nullptr, "08", 7, 2, {{u"屏東市", 900}, {u"潮州鎮", 920}, {u"東港鎮", 928}}},
    {u"宜蘭縣", nullptr, "03", 7, 1, {{u"宜蘭市", 260}, {u"羅東鎮", 265}, {u"蘇澳鎮", 270}}},
    {u"花蓮縣", nullptr, "03", 7, 1, {{u"花蓮市", 970}, {u"吉安鄉", 973}, {u"玉里鎮", 981}}},
    {u"臺東縣", u"台東縣", "089", 6, 1, {{u"臺東市", 950}, {u"成功鎮", 961}}},
};

const char16_t *const kRoads[] = {
    u"中山路", u"中正路", u"民生路", u"民權路", u"民族路", u"復興路", u"建國路", u"忠孝東路",
    u"仁愛路", u"信義路", u"和平東路", u"光復路", u"自由路", u"成功路", u"中華路", u"文化路",
    u"公園路", u"大同路", u"五福路", u"博愛路", u"林森路", u"南京東路", u"重慶南路", u"羅斯福路",
    u"敦化南路", u"新生南路", u"中興路", u"三民路", u"四維路", u"長春路", u"永福街", u"和平街",
};
const char16_t *const kSections[] = {u"一段", u"二段", u"三段", u"四段", u"五段"};

const char16_t *const kCompanyStems[] = {
    u"永信", u"大昌", u"順發", u"金泰", u"華新", u"建昇", u"立德", u"嘉和", u"福興", u"宏昌",
    u"群益", u"全成", u"鼎盛", u"新隆", u"聯合", u"泰豐", u"昇陽", u"凱達", u"達元", u"佳美",
    u"明揚", u"裕隆興", u"東昇", u"信通", u"冠群", u"正豐", u"和成", u"協進", u"弘毅", u"晶華",
};
const char16_t *const kIndustries[] = {
    u"科技", u"電子", u"實業", u"貿易", u"建設", u"食品", u"機械", u"資訊", u"國際", u"生技",
    u"紡織", u"物流", u"企業", u"精密", u"工業", u"設計", u"文創", u"餐飲", u"印刷", u"五金",
};
// Two forms are listed twice, so each of them is picked 2 times in 7.
const char16_t *const kCompanyForms[] = {
    u"股份有限公司", u"股份有限公司", u"有限公司", u"有限公司", u"企業社", u"工作室", u"行",
};
const char *const kLatinCompanies[] = {
    "Sunrise", "Golden", "United", "Pacific", "Evergreen", "Formosa", "Orient", "Harvest",
    "Summit", "Bright", "Jade", "Lotus", "Phoenix", "Island", "Harbor",
};
const char *const kLatinTrades[] = {"Tech", "Trading", "Foods", "Design", "Network", "Logistics", "Electronics"};
// The first domain appears three times, so it is picked 3 times in 8.
const char *const kMailDomains[] = {
    "gmail.com", "gmail.com", "gmail.com", "yahoo.com.tw", "hotmail.com", "msa.hinet.net",
    "outlook.com", "ms1.hinet.net",
};

const char16_t *const kTitles[] = {
    u"經理", u"副理", u"業務", u"專員", u"工程師", u"董事長", u"總經理", u"會計", u"助理",
    u"主任", u"課長", u"設計師", u"顧問", u"店長", u"老師", u"協理", u"特助", u"採購",
};
const char16_t *const kDepartments[] = {
    u"業務部", u"管理部", u"研發部", u"財務部", u"資訊部", u"採購部", u"行銷部", u"人事部", u"客服部",
};
const char16_t *const kCategories[] = {u"客戶", u"廠商", u"親友", u"同事", u"同學", u"會員", u"VIP", u"潛在客戶"};
const char16_t *const kBanks[] = {u"台灣銀行", u"土地銀行", u"合作金庫", u"第一銀行", u"華南銀行", u"彰化銀行", u"國泰世華", u"中國信託", u"玉山銀行", u"郵局"};

const char *const kWords[] = {
    "account", "delivery", "invoice", "sample", "priority", "follow-up", "catalog", "wholesale",
    "retail", "export", "import", "quote", "VIP", "OK", "TBD", "contract", "meeting", "Q3",
    "refund", "warranty", "online", "offline", "renewal", "trial", "partner", "reseller",
};

// %1 to %5 are placeholders that note() fills in; lines without % are used as they stand.
const char16_t *const kNoteLines[] = {
    u"客戶要求週五前交貨。",
    u"Call back after 3 PM.",
    u"已寄送報價單 quote #A%1",
    u"VIP customer since %2",
    u"地址變更，請更新郵寄資料。",
    u"Meeting at 台北101, 10:30",
    u"付款條件：月結30天",
    u"Prefers e-mail contact.",
    u"樣品已收到，待確認顏色。",
    u"Order No. %2-%1 shipped via 黑貓宅急便",
    u"年節禮盒 x %3",
    u"LINE 聯絡較快",
    u"Invoice sent, waiting for payment.",
    u"介紹新客戶兩位，記得回禮。",
    u"電話常打不通，請改傳簡訊 SMS。",
    u"生日卡已寄出 (happy birthday!)",
    u"統一發票抬頭請寫公司全名",
    u"Discount 15% approved by manager.",
    u"下次拜訪：%2/%4/%5",
    u"備註：no photo on file before %2",
};
const char16_t *const kShortRemarks[] = {
    u"常客", u"已婚", u"素食", u"左撇子", u"喜歡咖啡", u"勿寄DM", u"old address", u"n/a",
    u"待確認", u"老客戶", u"新客戶", u"轉介", u"OK", u"-",
};

// 102 for the table above; State stores it once as cityWeight.
int totalCityWeight()
{
    int w = 0;
    for (const City &c : kCities)
        w += c.weight;
    return w;
}

// ---- photos --------------------------------------------------------------

QImage drawPortrait(quint64 seed, int width, int height)
{
    // A local Rng seeded per image, apart from the records' generator, so drawing photos never
    // shifts the record sequence.
    Rng r(seed);
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Each channel is drawn on its own within lo to hi, so the range sets the brightness rather
    // than the hue.
    auto randomColor = [&r](int lo, int hi) {
        return QColor(int(r.range(lo, hi)), int(r.range(lo, hi)), int(r.range(lo, hi)));
    };

    QLinearGradient bg(0, 0, width * 0.3, height);
    bg.setColorAt(0, randomColor(120, 240));
    bg.setColorAt(1, randomColor(30, 160));
    p.fillRect(img.rect(), bg);

    // Background shapes: a blurred room or garden behind the sitter.
    for (int i = 0; i < 14; ++i) {
        QColor c = randomColor(40, 230);
        c.setAlpha(int(r.range(60, 160)));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Shapes may start up to 40 px left of or above the image and reach half its size, so some
        // are cut off at the edges.
        const qreal x = r.range(-40, width), y = r.range(-40, height);
        const qreal w = r.range(30, width / 2), h = r.range(30, height / 2);
        if (r.percent(50))
            p.drawEllipse(QRectF(x, y, w, h));
        else
            p.drawRect(QRectF(x, y, w, h));
    }

    // Shoulders and head.
    const QColor cloth = randomColor(20, 200);
    QPainterPath body;
    body.moveTo(width * 0.08, height);
    body.cubicTo(width * 0.12, height * 0.72, width * 0.35, height * 0.66, width * 0.5, height * 0.66);
    body.cubicTo(width * 0.65, height * 0.66, width * 0.88, height * 0.72, width * 0.92, height);
    body.closeSubpath();
    p.setBrush(cloth);
    p.drawPath(body);

    const QColor skin(int(r.range(200, 240)), int(r.range(160, 200)), int(r.range(130, 170)));
    QRadialGradient face(width * 0.47, height * 0.38, width * 0.3);
    face.setColorAt(0, skin.lighter(115));
    face.setColorAt(1, skin.darker(125));
    p.setBrush(face);
    p.drawEllipse(QRectF(width * 0.3, height * 0.2, width * 0.4, height * 0.46));

    const QColor hair = randomColor(10, 90);
    p.setBrush(hair);
    // Qt angles are in sixteenths of a degree: 0 to 180 * 16 draws the upper half of the ellipse
    // as hair.
    p.drawChord(QRectF(width * 0.27, height * 0.15, width * 0.46, height * 0.3), 0, 180 * 16);

    p.setBrush(QColor(40, 30, 30));
    p.drawEllipse(QRectF(width * 0.39, height * 0.38, width * 0.05, height * 0.025));
    p.drawEllipse(QRectF(width * 0.56, height * 0.38, width * 0.05, height * 0.025));
    p.setPen(QPen(QColor(150, 70, 70), 2));
    p.setBrush(Qt::NoBrush);
    // A 140-degree arc starting at 200 degrees, the lower curve used as a mouth.
    p.drawArc(QRectF(width * 0.43, height * 0.48, width * 0.14, height * 0.06), 200 * 16, 140 * 16);
    // The painter is ended before the grain loop writes pixels through scanLine.
    p.end();

    // Sensor grain: the part that makes the size react to the JPEG quality.
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 makes each scan line an array of QRgb, one per pixel.
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // n runs from -12 to 12; each channel moves by the same n and is clamped to 0 to 255.
            const int n = int(r.next() % 25) - 12;
            const QRgb px = line[x];
            line[x] = qRgb(qBound(0, qRed(px) + n, 255), qBound(0, qGreen(px) + n, 255),
                           qBound(0, qBlue(px) + n, 255));
        }
    }
    return img;
}

// An empty array means the JPEG writer failed; makeSamplePhotos treats that as no JPEG support.
QByteArray encodeJpeg(const QImage &img, int quality)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(img))
        return {};
    return out;
}

} // namespace

// Each variant gets its own portrait seed from seed and v, so variants differ and repeat across
// runs; each image is 320 x 400.
QList<QByteArray> makeSamplePhotos(int variants, int targetBytes, quint64 seed)
{
    QList<QByteArray> photos;
    for (int v = 0; v < variants; ++v) {
        const QImage img = drawPortrait(seed * 1000003ULL + quint64(v) * 7919ULL + 1, 320, 400);
        // JPEG size grows with the quality: bisect for the closest size.
        int lo = 1, hi = 100;
        QByteArray best;
        while (lo <= hi) {
            const int q = (lo + hi) / 2;
            QByteArray data = encodeJpeg(img, q);
            // One failed encode empties the whole result, which makes RecordGenerator::isValid
            // false.
            if (data.isEmpty())
                return {};
            if (best.isEmpty() || std::abs(data.size() - targetBytes) < std::abs(best.size() - targetBytes))
                best = data;
            if (data.size() < targetBytes)
                lo = q + 1;
            else
                hi = q - 1;
        }
        photos.append(best);
    }
    return photos;
}

// ---- records -------------------------------------------------------------

struct RecordGenerator::State {
    GeneratorOptions options;
    Rng rng;
    QList<QByteArray> photos;
    // Counts the records made so far; next() hands out photos by index % photo count, in turn.
    qint64 index = 0;
    qint64 clockMs = 0;   // ms since epoch, UTC, of the last key
    // 102, the sum of all city weights, fixed for the whole run.
    int cityWeight = totalCityWeight();

    explicit State(const GeneratorOptions &o) : options(o), rng(o.seed) {}

    // Weighted pick. w = 45 skips the first city (20, leaving 25) and the second (20, leaving 5),
    // then stops at the third, whose weight 10 exceeds 5. The last line is reached only if w is
    // not below the total.
    const City &city()
    {
        int w = rng.below(cityWeight);
        for (const City &c : kCities) {
            if (w < c.weight)
                return c;
            w -= c.weight;
        }
        return kCities[0];
    }

    // The surname goes out through the reference, so the e-mail and Latin-name fields can use its
    // spelling. Given names have two characters 88% of the time, otherwise one.
    QString chineseName(const Surname *&surname)
    {
        surname = &rng.pick(kSurnames);
        QString name = QString::fromUtf16(surname->han);
        const int given = rng.percent(88) ? 2 : 1;
        const int pool = int(std::size(kGivenChars)) - 1;
        for (int i = 0; i < given; ++i)
            name.append(QChar(kGivenChars[rng.below(pool)]));
        return name;
    }

    // zip may be null when the caller needs no postal code. Cities with a casual spelling use it
    // 35% of the time.
    QString address(const City &c, int *zip)
    {
        const District &d = c.districts[size_t(rng.below(int(c.districts.size())))];
        if (zip)
            *zip = d.zip;
        // The parts are appended in postal order (city, district, road, section, lane, alley,
        // number, floor) with independent chances, so most addresses omit some parts.
        QString s = QString::fromUtf16(c.casual && rng.percent(35) ? c.casual : c.name);
        s += QString::fromUtf16(d.name);
        s += QString::fromUtf16(rng.pick(kRoads));
        if (rng.percent(45))
            s += QString::fromUtf16(rng.pick(kSections));
        if (rng.percent(40))
            s += QString::number(rng.range(1, 400)) + QStringLiteral("巷");
        if (rng.percent(20))
            s += QString::number(rng.range(1, 30)) + QStringLiteral("弄");
        s += QString::number(rng.range(1, 600));
        if (rng.percent(10))
            s += QStringLiteral("之") + QString::number(rng.range(1, 5));
        s += QStringLiteral("號");
        if (rng.percent(55))
            s += QString::number(rng.range(1, 25)) + QStringLiteral("樓");
        if (rng.percent(8))
            s += QStringLiteral("之") + QString::number(rng.range(1, 9));
        return s;
    }

    // Three layouts with equal chance; for area 02 with 8 local digits: (02)1234-5678,
    // 02-1234-5678, or 02-12345678 with a three-digit extension 20% of the time.
    QString landline(const City &c)
    {
        const QString local = digits(rng, c.localDigits);
        const int split = c.localDigits - 4;
        const QString area = QString::fromLatin1(c.area);
        switch (rng.below(3)) {
        case 0: return QStringLiteral("(") + area + QStringLiteral(")") + local.left(split) + QStringLiteral("-") + local.mid(split);
        case 1: return area + QStringLiteral("-") + local.left(split) + QStringLiteral("-") + local.mid(split);
        default: return area + QStringLiteral("-") + local + (rng.percent(20) ? QStringLiteral(" #") + digits(rng, 3) : QString());
        }
    }

    QString mobile()
    {
        // A ten-digit number starting 09, dashed as 4-3-3 in 60% of cases.
        const QString n = QStringLiteral("09") + digits(rng, 8);
        return rng.percent(60) ? n.left(4) + QStringLiteral("-") + n.mid(4, 3) + QStringLiteral("-") + n.mid(7) : n;
    }

    // Four user-name styles with equal chance, built from the English name, the surname's Latin
    // spelling, a word or a number.
    QString email(const Surname &s, const char *english)
    {
        QString user;
        switch (rng.below(4)) {
        case 0: user = QString::fromLatin1(english).toLower() + QStringLiteral(".") + QString::fromLatin1(s.latin).toLower(); break;
        case 1: user = QString::fromLatin1(english).toLower() + QString::number(rng.range(1, 99)); break;
        case 2: user = QString::fromLatin1(s.latin).toLower() + QStringLiteral("_") + QString::fromLatin1(rng.pick(kWords)).toLower(); break;
        default: user = QString::fromLatin1(english).left(1).toLower() + QString::fromLatin1(s.latin).toLower() + QString::number(rng.range(1960, 2005)); break;
        }
        return user + QStringLiteral("@") + QString::fromLatin1(rng.pick(kMailDomains));
    }

    QString company()
    {
        // 8% Latin company names; otherwise stem + industry + legal form, all Han.
        if (rng.percent(8))
            return QString::fromLatin1(rng.pick(kLatinCompanies)) + QStringLiteral(" ") + QString::fromLatin1(rng.pick(kLatinTrades))
                   + (rng.percent(50) ? QStringLiteral(" Co., Ltd.") : QStringLiteral(" Inc."));
        return QString::fromUtf16(rng.pick(kCompanyStems)) + QString::fromUtf16(rng.pick(kIndustries))
               + QString::fromUtf16(rng.pick(kCompanyForms));
    }

    // Days stop at 28, so every month gives a valid date. Month and day are zero-padded, as in
    // 1987/03/09.
    QString date(int fromYear, int toYear)
    {
        return QStringLiteral("%1/%2/%3")
            .arg(rng.range(fromYear, toYear))
            .arg(rng.range(1, 12), 2, 10, QChar(u'0'))
            .arg(rng.range(1, 28), 2, 10, QChar(u'0'));
    }

    QString words(int lo, int hi)
    {
        QStringList w;
        const int n = int(rng.range(lo, hi));
        for (int i = 0; i < n; ++i)
            w << QString::fromLatin1(rng.pick(kWords));
        return w.join(u' ');
    }

    QString note()
    {
        // 15% of notes are blank, split evenly between a null string (bound as NULL) and an empty
        // one (stored as '').
        if (rng.percent(15))
            return rng.percent(50) ? QString() : QStringLiteral("");
        const int lines = int(rng.range(1, 5));
        // One line ending is chosen per note: CRLF 70% of the time, LF otherwise.
        const QString eol = rng.percent(70) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        QStringList out;
        for (int i = 0; i < lines; ++i) {
            QString line = QString::fromUtf16(rng.pick(kNoteLines));
            // %1 order number, %2 year, %3 quantity, %4 month, %5 day.
            if (line.contains(u'%')) {
                line.replace(QStringLiteral("%1"), digits(rng, 4));
                line.replace(QStringLiteral("%2"), QString::number(rng.range(2008, 2024)));
                line.replace(QStringLiteral("%3"), QString::number(rng.range(1, 20)));
                line.replace(QStringLiteral("%4"), QString::number(rng.range(1, 12)));
                line.replace(QStringLiteral("%5"), QString::number(rng.range(1, 28)));
            }
            out << line;
        }
        return out.join(eol);
    }

    // The clock moves at least 1 ms per call, so keys rise strictly and stay unique within one
    // run. A start of 2012-03-01 09:00:00.000 UTC gives 20120301090000000.
    QString key()
    {
        // Mostly minutes apart, now and then a burst a few milliseconds apart.
        clockMs += rng.percent(5) ? rng.range(1, 999) : rng.range(1000, 40 * 60 * 1000);
        return QDateTime::fromMSecsSinceEpoch(clockMs, Qt::UTC).toString(u"yyyyMMddhhmmsszzz");
    }
};

// The photos come first and use their own generators. The clock start is the first draw from the
// record generator: 2012-03-01 09:00 UTC plus up to one day. qMax makes at least one photo.
RecordGenerator::RecordGenerator(const GeneratorOptions &options)
    : d(std::make_unique<State>(options))
{
    d->photos = makeSamplePhotos(qMax(1, options.photoVariants), options.photoTargetBytes, options.seed);
    d->clockMs = QDateTime(QDate(2012, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch()
                 + d->rng.range(0, 86400000LL);
}

RecordGenerator::~RecordGenerator() = default;

// False when photo encoding failed; generateDatabase checks this before opening any file.
bool RecordGenerator::isValid() const { return !d->photos.isEmpty(); }

const QList<QByteArray> &RecordGenerator::photos() const { return d->photos; }

// The order of draws below fixes the output for a seed. Moving, adding or removing a field changes
// every later record.
GeneratedRecord RecordGenerator::next()
{
    State &s = *d;
    Rng &r = s.rng;
    GeneratedRecord rec;

    // Users fill the first fields and leave later ones blank more often; a
    // blank field is mostly '' (typed form) and sometimes NULL (imports).
    auto blank = [&r](int emptyPercent) { return r.percent(emptyPercent); };
    // The blank test comes first. A blank field skips make(), so its draws are not taken, and
    // becomes '' 75% of the time or NULL 25%. An emptyPercent of 10 leaves a field blank 1 time in
    // 10.
    auto set = [&](int item, int emptyPercent, auto &&make) {
        if (blank(emptyPercent))
            rec.items[item - 1] = r.percent(75) ? QStringLiteral("") : QString();
        else
            rec.items[item - 1] = make();
    };

    const Surname *surname = nullptr;
    const City &home = s.city();
    // The work city is the home city 70% of the time; otherwise a second weighted pick.
    const City &work = r.percent(70) ? home : s.city();
    const char *english = r.pick(kEnglishNames);
    int zip = 0;

    // item1, the name, is never blank and sets the surname that items 7 and 15 read.
    rec.items[0] = s.chineseName(surname);
    set(2, 10, [&] { return s.company(); });
    set(3, 15, [&] { return QString::fromUtf16(r.pick(kTitles)); });
    set(4, 15, [&] { return s.landline(work); });
    set(5, 10, [&] { return s.mobile(); });
    set(6, 60, [&] { return s.landline(work); });
    set(7, 20, [&] { return s.email(*surname, english); });
    // The address is drawn even when item 9 turns out blank, so zip is always set for item 8. Item
    // 8 is the district's three-digit code, with two more digits 30% of the time.
    const QString addr = s.address(home, &zip);
    set(8, 20, [&] { return QString::number(zip) + (r.percent(30) ? digits(r, 2) : QString()); });
    set(9, 8, [&] { return addr; });
    set(10, 45, [&] { return digits(r, 8); });
    set(11, 55, [&] { return QStringLiteral("www.") + QString::fromLatin1(r.pick(kLatinCompanies)).toLower() + QStringLiteral("-")
                             + QString::fromLatin1(r.pick(kLatinTrades)).toLower() + QStringLiteral(".com.tw"); });
    set(12, 30, [&] { return s.date(1950, 2005); });
    set(13, 25, [&] { return r.percent(50) ? QStringLiteral("男") : QStringLiteral("女"); });
    set(14, 35, [&] { return QString::fromUtf16(r.pick(kDepartments)); });
    set(15, 30, [&] { return QString::fromLatin1(english) + QStringLiteral(" ") + QString::fromLatin1(surname->latin); });
    set(16, 50, [&] { return QString::fromLatin1(english).toLower() + QStringLiteral("_") + digits(r, 4); });
    set(17, 70, [&] { return s.address(s.city(), nullptr); });
    set(18, 20, [&] { return QString::fromUtf16(r.pick(kCategories)); });
    set(19, 40, [&] { return s.words(1, 3); });
    set(20, 45, [&] { return QLocale::c().toString(r.range(1, 500) * 100); });
    set(21, 40, [&] { return s.date(2015, 2024); });
    set(22, 65, [&] { const Surname *x = nullptr; return s.chineseName(x); });
    set(23, 70, [&] { return QString::fromUtf16(r.pick(kBanks)) + QStringLiteral(" ") + digits(r, 3) + QStringLiteral("-") + digits(r, 10); });
    set(24, 55, [&] { return QString::number(r.range(0, 250)); });
    set(25, 75, [&] { return QString::fromUtf16(r.pick(kShortRemarks)); });
    set(26, 80, [&] { return s.words(1, 5); });
    set(27, 85, [&] { return s.mobile(); });
    set(28, 85, [&] { return s.company(); });
    set(29, 90, [&] { return s.date(2000, 2024) + QStringLiteral(" ") + QString::fromUtf16(r.pick(kShortRemarks)); });
    set(30, 92, [&] { return s.words(2, 8); });

    rec.note = s.note();
    rec.random = s.key();
    // photoPercent decides whether a record gets a photo. Which photo follows the record's
    // position, not a draw; records without one keep a null array, bound as NULL.
    if (!s.photos.isEmpty() && r.percent(s.options.photoPercent))
        rec.photo = s.photos.at(int(s.index % s.photos.size()));
    ++s.index;
    return rec;
}

// ---- database ------------------------------------------------------------

namespace {

// Closes the handle when it goes out of scope. A null handle after opening means SQLite could not
// allocate one, hence the fixed message.
struct Db {
    sqlite3 *h = nullptr;
    ~Db() { if (h) sqlite3_close(h); }
    QString error() const { return h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("out of memory"); }
};

// On failure the error names the first 60 characters of the statement and frees SQLite's message.
bool exec(sqlite3 *db, const char *sql, QString *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(msg ? msg : "unknown error") + QStringLiteral(" in: ") + QString::fromUtf8(sql).left(60);
    sqlite3_free(msg);
    return false;
}

// A null QString binds NULL and an empty one binds ''. SQLITE_STATIC does not copy the text, so
// storage must outlive the step, which is why each column has its own buffer.
void bindText(sqlite3_stmt *st, int index, const QString &value, QByteArray &storage)
{
    if (value.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    storage = value.toUtf8();
    sqlite3_bind_text(st, index, storage.constData(), int(storage.size()), SQLITE_STATIC);
}

} // namespace

GenerationResult generateDatabase(const QString &path, qint64 count, const GeneratorOptions &options)
{
    QElapsedTimer timer;
    timer.start();
    GenerationResult result;

    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath())) {
        result.error = QStringLiteral("cannot create folder ") + target.absolutePath();
        return result;
    }
    // Build beside the target and rename at the end, so an interrupted run
    // never leaves a half-written file under the final name.
    const QString partial = target.absoluteFilePath() + QStringLiteral(".part%1").arg(::getpid());
    QFile::remove(partial);

    RecordGenerator gen(options);
    if (!gen.isValid()) {
        result.error = QStringLiteral("JPEG encoding is unavailable (Qt image format plugin \"jpeg\" missing?)");
        return result;
    }

    {
        Db db;
        if (sqlite3_open_v2(partial.toUtf8().constData(), &db.h,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            result.error = QStringLiteral("cannot open ") + partial + QStringLiteral(": ") + db.error();
            return result;
        }
        // Scratch file until the rename: no journal, no syncs.
        if (!exec(db.h, "PRAGMA journal_mode=OFF", &result.error)
            || !exec(db.h, "PRAGMA synchronous=OFF", &result.error)
            || !exec(db.h, "PRAGMA cache_size=-65536", &result.error)
            || !exec(db.h, kCreateCommerceSql, &result.error)
            || !exec(db.h, "BEGIN", &result.error)) {
            QFile::remove(partial);
            return result;
        }

        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db.h, kInsertCommerceSql, -1, &st, nullptr) != SQLITE_OK) {
            result.error = QStringLiteral("prepare: ") + db.error();
            QFile::remove(partial);
            return result;
        }
        // 32 buffers: 30 items, the note and the key. The photo needs none, since the generator
        // holds its bytes.
        std::array<QByteArray, 32> storage;
        for (qint64 i = 0; i < count; ++i) {
            const GeneratedRecord rec = gen.next();
            for (int c = 0; c < 30; ++c)
                bindText(st, c + 1, rec.items[size_t(c)], storage[size_t(c)]);
            bindText(st, 31, rec.note, storage[30]);
            bindText(st, 32, rec.random, storage[31]);
            if (rec.photo.isNull())
                sqlite3_bind_null(st, 33);
            else   // the photo bytes live in the generator for its whole life
                sqlite3_bind_blob(st, 33, rec.photo.constData(), int(rec.photo.size()), SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE) {
                result.error = QStringLiteral("insert of record %1: ").arg(i + 1) + db.error();
                sqlite3_finalize(st);
                QFile::remove(partial);
                return result;
            }
            // Reset lets the one prepared statement run again. Every parameter is rebound on each
            // pass, so old bindings never carry over.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        if (!exec(db.h, "COMMIT", &result.error)) {
            QFile::remove(partial);
            return result;
        }
        // Closing explicitly catches a failure before the rename. The handle is cleared afterwards
        // so Db's destructor does not close it a second time.
        if (sqlite3_close(db.h) != SQLITE_OK) {
            result.error = QStringLiteral("close: ") + db.error();
            QFile::remove(partial);
            return result;
        }
        db.h = nullptr;
    }

    // rename(2) replaces an existing target atomically.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        result.error = QStringLiteral("cannot rename ") + partial + QStringLiteral(" to ") + target.absoluteFilePath();
        QFile::remove(partial);
        return result;
    }

    result.ok = true;
    result.records = count;
    // The file is sized at its final name after the rename; seconds covers photos, inserts and
    // rename.
    result.fileBytes = QFileInfo(target.absoluteFilePath()).size();
    result.seconds = timer.nsecsElapsed() / 1e9;
    return result;
}

// The first setting found wins: the bench variable, an absolute XDG cache path, an absolute HOME,
// then the temporary folder.
QString benchDataDirectory()
{
    const QByteArray env = qgetenv("MORVANE_BENCH_DATA_DIR");
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).absolutePath();
    // One cache for every benchmark, outside any checkout.
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        return QDir(QString::fromLocal8Bit(xdg)).absoluteFilePath(QStringLiteral("morvane-bench"));
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(home)))
        return QDir(QString::fromLocal8Bit(home)).absoluteFilePath(QStringLiteral(".cache/morvane-bench"));
    return QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("morvane-bench"));
}

namespace {

QString cachedPath(qint64 count, quint64 seed)
{
    // The default seed keeps the short name; any other seed is added to the file name, so caches
    // for different seeds never share a file.
    const QString name = seed == kDefaultSeed ? QStringLiteral("commerce_%1.db").arg(count)
                                              : QStringLiteral("commerce_%1_seed%2.db").arg(count).arg(seed);
    return QDir(benchDataDirectory()).absoluteFilePath(name);
}

// The file is only ever put in place complete (rename), so a cheap look at
// the last rowid is enough to tell a usable cache from a stray file.
bool looksComplete(const QString &path, qint64 count)
{
    Db db;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db.h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.h, "SELECT max(rowid) FROM commerce", -1, &st, nullptr) != SQLITE_OK)
        return false;
    // A fresh table numbers rows from 1, so a complete file of count records has max(rowid) equal
    // to count.
    const bool ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == count;
    sqlite3_finalize(st);
    // With count 0, any file that opens and has the commerce table is accepted.
    return ok || count == 0;
}

} // namespace

QString ensureBenchDatabase(qint64 count, quint64 seed)
{
    const QString path = cachedPath(count, seed);
    // A missing or short cache is regenerated at the same path; generateDatabase's rename replaces
    // a stray file.
    if (QFileInfo::exists(path) && looksComplete(path, count))
        return path;
    GeneratorOptions options;
    options.seed = seed;
    const GenerationResult r = generateDatabase(path, count, options);
    if (!r.ok) {
        std::fprintf(stderr, "ensureBenchDatabase(%lld): %s\n", static_cast<long long>(count), qPrintable(r.error));
        return {};
    }
    std::fprintf(stderr, "generated %s (%lld records, %.1f s)\n", qPrintable(path),
                 static_cast<long long>(count), r.seconds);
    return path;
}

bool copyBenchDatabase(qint64 count, const QString &destPath, quint64 seed)
{
    const QString source = ensureBenchDatabase(count, seed);
    if (source.isEmpty())
        return false;
    // QFile::copy does not overwrite an existing file, so any old copy is removed first.
    QFile::remove(destPath);
    if (!QFile::copy(source, destPath)) {
        std::fprintf(stderr, "copyBenchDatabase: cannot copy %s to %s\n", qPrintable(source), qPrintable(destPath));
        return false;
    }
    // QFile::copy keeps the source's permissions; the copy must be writable.
    QFile(destPath).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

} // namespace morvane::bench
