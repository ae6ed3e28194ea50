#include "help_text.h"

#include "mihuotong/config.h"

namespace cli {

namespace {

// The first `key` in `text` replaced by the number the program uses.
void fill(std::string& text, const std::string& key, long long value) {
    text.replace(text.find(key), key.size(), std::to_string(value));
}

}  // namespace

std::string help_footer() {
    std::string text = R"(输出格式：
  table  对齐的表格，汉字等全角字符按两列宽计算；单元格超过 WIDTH 列宽时截断，以“…”结尾
         （需要完整的链接等内容时请用 json 或 csv）。
  json   一个 JSON 数组，每个商品一个对象，键依次为 platform、shop_name、goods_name、
         market_price、price、sales_tip、purchase_link、thumbnail_url；platform 是平台中文名
         （如“京东”）；缺少的字段为 null；文字为字符串，数字为数字，服务给出的数字保留原样的位数。
         sales_tip 总是文字：没有销量提示时是文字“None”（与窗口中的行相同），整数的销量提示也
         写成文字（如 "320"）。
  csv    RFC 4180 格式：第一行是上面的键名，每行以 CRLF 结束，含逗号、引号或换行的字段加双引号，
         字段内的引号写两次；缺少的字段为空，sales_tip 同上（没有时为 None）。
  text   推广文案（search 和 featured）：每个商品一段，段与段之间空一行。每段依次为“【平台】商品
         名”、“现价 ¥价格（原价 ¥原价）”（原价高于现价时才有括号部分）、销量、“店铺：店名”、
         “购买链接：链接”，缺少的内容整行省略；价格写成最短的小数，不用科学计数法。

  convert 的输出每个编号一行，键依次为 goods_id（原样的编号）、purchase_link（链接，没有时为
  null）、reason（没有链接或没有写成二维码时的原因，否则为 null）；表格中链接不截断。

文案转链（convert --text）：读入一条消息，把其中的商品链接逐个换成推广购买链接，其余每个字节原样
输出（BOM、CRLF 和无效的 UTF-8 字节也不变）。认得的链接，有无 http:// 或 https:// 均可，主机名不分
大小写，可带端口、其他参数和 #：
  京东    item.jd.com/编号.html、item.m.jd.com/product/编号.html、
          item.m.jd.com/ware/view.action?wareId=编号
  淘宝    item.taobao.com/item.htm、detail.tmall.com/item.htm、detail.m.tmall.com/item.htm、
          h5.m.taobao.com/awp/core/detail.htm，取参数 id（不是 skuId、spm 等）
  拼多多  mobile.yangkeduo.com/goods.html（及 goods1.html、goods2.html）、yangkeduo.com/goods.html，
          取参数 goods_id
  唯品会  detail.vip.com/detail-品牌-编号.html、m.vip.com/product-品牌-编号.html
  抖音    haohuo.jinritemai.com/…?id=编号
链接在空白、中文和全角标点（，。！？；、）」》】）处结束，末尾的 . , : ; ! ? ' 和不成对的 ) ] 不算在
链接里。短链接（u.jd.com、3.cn、m.tb.cn/h.、e.tb.cn/h.、s.click.taobao.com、p.pinduoduo.com、
v.douyin.com）逐次跟随 HTTP 跳转，只限 http 和 https，最多 MAX_REDIRECTS 次，不下载页面内容，直到跳转地址是上面
的商品链接。跳不到商品链接的短链接、没有商品编号的链接和淘口令（两个货币符号如 ￥ 之间的文字）原样
保留。同一商品只转换一次。标准错误上每个链接一行（是什么、平台和商品编号、新链接或原样保留的原因），
最后是总数。

网络：--resolve 主机:端口:地址 让请求不经 DNS 直接发往给定地址，--cacert 文件 在系统信任的证书机构
之外另外信任文件里的机构；对联盟服务和短链接都有效。

海报：search 和 featured 加 --posters 目录 时，为每个有购买链接的商品生成一张 750×1334 的 PNG 推广
海报：商品图（取不到时显示平台名）、平台、名称、价格、原价、销量、店铺，以及购买链接的二维码（与 qr
相同）和“扫码购买”。文件名为商品在输出中的序号和平台，如 001-jd.png；没有链接的商品不生成，原因写
到标准错误。每张海报先写到同一目录的临时文件，完成后改名，不会留下写了一半的文件。

输出：商品行和转链结果写到标准输出；错误和进度写到标准错误（中文）。标准错误是终端时显示进度。某
个平台失败时，原因写到标准错误，其他平台的商品照常输出；同一原因的几个平台合成一行。convert 中
一个编号失败不影响其他编号，连接被重置或等待应答超时也只算该编号失败；连续 SERVICE_GONE 个编号都连不上
推广服务（连接被拒绝、主机名无法解析或连接超时）时，其余编号不再发送，原因写明。

示例：
  mihuotong-cli search --platform jd,pdd --format csv 蓝牙耳机 > earphones.csv
  mihuotong-cli search --format text 蓝牙耳机 > share.txt
  mihuotong-cli search --platform jd --page-size 10 --posters posters/ 手机
  mihuotong-cli featured --platform pdd --format text --posters posters/
  mihuotong-cli convert --platform jd 100012869456 100014065102
  mihuotong-cli convert --platform taobao --input ids.txt --qr qr/ --format json
  mihuotong-cli convert --text < 文案.txt > 我的文案.txt
  mihuotong-cli convert --text --input 文案.txt --service https://union.test \
                --resolve union.test:443:10.0.0.5 --cacert company-ca.pem
  mihuotong-cli qr https://u.jd.com/abc -o abc.png

退出状态：
  0  每个平台都有回应（找到商品或没有商品）；每个编号、消息里找到的每个链接都取得了推广链接（消息
     里没有商品链接时也是 0）；二维码、海报已生成
  1  至少一个平台、编号或链接失败，二维码或海报无法生成，或文件、目录、标准输入无法读写（原因见
     标准错误或输出的 reason）
  2  用法错误（选项或参数不正确）
)";
    fill(text, "WIDTH", mihuotong::config::cli_table_max_cell_width);
    fill(text, "SERVICE_GONE", mihuotong::config::service_gone_after_failures);
    fill(text, "MAX_REDIRECTS", mihuotong::config::short_link_max_redirects);
    return text;
}

}  // namespace cli
