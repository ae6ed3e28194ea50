#include "products.h"

#include <algorithm>
#include <cstdio>

#include "platforms/platforms.h"
#include "rng.h"

namespace mihuotong::service {
namespace {

using Words = std::vector<const char*>;

struct Category {
    const char* keyword;  // appears in every product name of the category
    Goods goods;          // what its thumbnails picture
    Words brands;
    Words models;  // "brand model"; may be empty
    Words kinds;   // each contains the keyword
    Words specs;
    Words extras;
    long min_yuan;
    long max_yuan;
};

const std::vector<Category>& categories() {
    static const std::vector<Category> all = {
        // Clothing, bags, beauty, baby, pets, appliances, tablets, toys, yoga: the first dozen.
        {"连衣裙",
         Goods::clothing,
         {"太平鸟", "ONLY", "伊芙丽", "欧时力", "拉夏贝尔", "茵曼", "优衣库", "Vero Moda"},
         {},
         {"碎花连衣裙", "法式连衣裙", "针织连衣裙", "长款连衣裙", "雪纺连衣裙", "吊带连衣裙"},
         {"女款 S", "女款 M", "女款 L", "女款 XL", "女款 均码"},
         {"2025夏季新款", "显瘦", "", "收腰", "气质"},
         69,
         899},
        {"口红",
         Goods::beauty,
         {"完美日记", "花西子", "MAC", "迪奥", "圣罗兰", "阿玛尼", "卡姿兰", "3CE"},
         {"迪奥 烈艳蓝金", "圣罗兰 小金条", "阿玛尼 红管", "MAC 子弹头"},
         {"哑光口红", "丝绒口红", "滋润口红", "口红礼盒", "唇膏口红"},
         {"#999", "#1966", "#316", "#21", "3.5g", "口红3支装"},
         {"正红色", "豆沙色", "", "不易脱色", "送礼"},
         39,
         459},
        {"奶粉",
         Goods::baby,
         {"飞鹤", "君乐宝", "a2", "美赞臣", "惠氏", "爱他美", "伊利", "合生元"},
         {"飞鹤 星飞帆", "惠氏 启赋", "爱他美 卓萃", "君乐宝 至臻"},
         {"婴儿奶粉", "幼儿配方奶粉", "较大婴儿奶粉", "学生奶粉", "中老年奶粉"},
         {"1段 800g", "2段 800g", "3段 800g*2罐", "4段 700g", "900g"},
         {"", "新国标", "罐装", "含乳铁蛋白"},
         89,
         599},
        {"猫粮",
         Goods::pets,
         {"皇家", "渴望", "网易严选", "麦富迪", "比瑞吉", "伯纳天纯", "诚实一口", "蓝氏"},
         {},
         {"全价猫粮", "幼猫猫粮", "成猫猫粮", "冻干猫粮", "无谷猫粮"},
         {"2kg", "1.8kg", "10kg", "4.5kg", "500g*4袋"},
         {"鸡肉味", "", "高蛋白", "增肥发腮", "营养"},
         29,
         699},
        {"衬衫",
         Goods::clothing,
         {"雅戈尔", "海澜之家", "优衣库", "GXG", "七匹狼", "利郎", "杉杉", "ZARA"},
         {},
         {"长袖衬衫", "短袖衬衫", "白衬衫", "牛津纺衬衫", "免烫衬衫", "格子衬衫"},
         {"男款 39", "男款 41", "女款 M", "男款 43", "女款 S"},
         {"商务正装", "", "纯棉", "修身", "抗皱"},
         59,
         599},
        {"背包",
         Goods::bags,
         {"新秀丽", "小米", "瑞士军刀", "北面", "卡拉羊", "迪卡侬", "Jansport", "爱华仕"},
         {},
         {"双肩背包", "电脑背包", "旅行背包", "学生背包", "登山背包"},
         {"15.6英寸", "20L", "35L", "14英寸", "大容量"},
         {"防泼水", "", "黑色", "USB充电口", "轻便"},
         49,
         1299},
        {"零食",
         Goods::food,
         {"三只松鼠", "良品铺子", "百草味", "卫龙", "旺旺", "盐津铺子", "乐事", "奥利奥"},
         {},
         {"零食大礼包", "休闲零食", "辣条零食", "膨化零食", "办公室零食"},
         {"1kg", "30包", "500g", "2kg/60袋", "礼盒装"},
         {"", "网红", "追剧", "年货", "整箱"},
         15,
         199},
        {"空调",
         Goods::appliances,
         {"格力", "美的", "海尔", "奥克斯", "海信", "小米", "TCL", "志高"},
         {"格力 云佳", "美的 酷省电", "海尔 静悦", "小米 巨省电"},
         {"挂机空调", "柜机空调", "变频空调", "新一级能效空调"},
         {"1匹", "1.5匹", "2匹", "3匹"},
         {"冷暖", "", "家用", "以旧换新", "自清洁"},
         1699,
         8999},
        {"平板",
         Goods::digital,
         {"华为", "小米", "荣耀", "联想", "Apple", "OPPO", "vivo", "三星"},
         {"华为 MatePad 11.5", "小米 Pad 6", "荣耀 平板9", "联想 小新Pad Pro", "Apple iPad Air"},
         {"平板电脑", "学习平板", "二合一平板", "护眼平板"},
         {"8GB+128GB", "8GB+256GB", "12GB+256GB", "6GB+128GB"},
         {"WiFi版", "", "深空灰", "送手写笔", "2.8K屏"},
         999,
         5999},
        {"积木",
         Goods::books,
         {"乐高", "布鲁可", "森宝", "启蒙", "万格", "邦宝", "费乐", "LOZ"},
         {"乐高 城市系列", "乐高 机械组", "乐高 好朋友系列", "布鲁可 大颗粒"},
         {"拼装积木", "大颗粒积木", "磁力积木", "积木玩具", "积木桌"},
         {"6岁+", "3岁+", "500颗粒", "1200颗粒", "8岁+"},
         {"益智", "", "生日礼物", "男孩", "女孩"},
         39,
         1599},
        {"瑜伽",
         Goods::sports,
         {"Keep", "迪卡侬", "李宁", "露露乐蒙", "奥义", "悦步", "Lululemon", "安踏"},
         {},
         {"瑜伽垫", "加厚瑜伽垫", "瑜伽服", "瑜伽裤", "瑜伽球"},
         {"183*61cm 6mm", "185*80cm 10mm", "女款 M", "女款 S", "65cm"},
         {"防滑", "", "健身", "送背带", "TPE"},
         39,
         799},
        {"纸尿裤",
         Goods::baby,
         {"帮宝适", "花王", "好奇", "大王", "尤妮佳", "babycare", "巴拉巴拉", "爹地宝贝"},
         {"好奇 铂金装", "帮宝适 一级帮", "花王 妙而舒"},
         {"纸尿裤", "拉拉裤纸尿裤", "夜用纸尿裤", "超薄纸尿裤"},
         {"S码 84片", "M码 64片", "L码 52片", "XL码 44片", "NB码 90片"},
         {"", "透气", "整箱", "新生儿"},
         59,
         299},
        // The everyday twenty that the first catalogues had, kept where every small catalogue has them.
        {"手机",
         Goods::digital,
         {"华为", "小米", "荣耀", "OPPO", "vivo", "一加", "真我", "Redmi"},
         {"华为 Mate 60", "华为 nova 12", "小米 14 Pro", "荣耀 Magic6", "OPPO Reno11", "vivo X100",
          "一加 Ace 3", "Redmi K70", "真我 GT Neo6"},
         {"5G手机", "智能手机", "全网通手机", "拍照手机", "游戏手机"},
         {"8GB+256GB", "12GB+256GB", "12GB+512GB", "16GB+1TB", "8GB+128GB"},
         {"雅川青", "曜石黑", "冰川白", "星河银", "", "官方标配"},
         799,
         6999},
        {"耳机",
         Goods::digital,
         {"漫步者", "索尼", "华为", "小米", "倍思", "JBL", "QCY", "森海塞尔"},
         {"华为 FreeBuds 5", "索尼 WH-1000XM5", "小米 Air 3", "漫步者 W820NB", "QCY T16", "JBL Tune 230NC"},
         {"蓝牙耳机", "降噪耳机", "头戴式耳机", "运动耳机", "无线耳机", "有线耳机"},
         {"入耳式", "半入耳式", "主动降噪", "超长续航", "开放式"},
         {"黑色", "白色", "", "游戏低延迟", "送收纳包"},
         39,
         2499},
        {"牛奶",
         Goods::food,
         {"伊利", "蒙牛", "光明", "特仑苏", "君乐宝", "安佳", "德亚", "三元"},
         {},
         {"纯牛奶", "脱脂牛奶", "高钙牛奶", "有机牛奶", "全脂牛奶", "低脂牛奶"},
         {"250ml*24盒", "200ml*12盒", "1L*6盒", "250ml*16盒", "200ml*24盒"},
         {"整箱", "礼盒装", "", "早餐奶", "新日期"},
         29,
         139},
        {"洗发水",
         Goods::beauty,
         {"海飞丝", "潘婷", "清扬", "沙宣", "霸王", "阿道夫", "滋源", "施华蔻"},
         {},
         {"去屑洗发水", "控油洗发水", "柔顺洗发水", "防脱洗发水", "洗发水护发素套装"},
         {"500ml", "750ml", "400ml*2瓶", "1L", "300ml"},
         {"男女通用", "持久留香", "", "家庭装", "无硅油"},
         19,
         169},
        {"T恤",
         Goods::clothing,
         {"优衣库", "李宁", "安踏", "耐克", "海澜之家", "森马", "太平鸟", "回力"},
         {},
         {"纯棉T恤", "短袖T恤", "圆领T恤", "速干T恤", "宽松T恤", "POLO衫T恤"},
         {"男款 白色 XL", "女款 黑色 M", "男款 藏青 L", "女款 杏色 S", "情侣款 灰色 XXL"},
         {"夏季新款", "2件装", "", "透气", "潮牌"},
         29,
         299},
        {"纸巾",
         Goods::home,
         {"维达", "清风", "心相印", "洁柔", "植护", "得宝"},
         {},
         {"抽纸纸巾", "卷纸纸巾", "湿纸巾", "厨房纸巾", "手帕纸巾"},
         {"3层120抽*24包", "4层140g*27卷", "80片*10包", "3层100抽*18包"},
         {"整箱", "母婴可用", "", "家用实惠装"},
         15,
         99},
        {"牙膏",
         Goods::beauty,
         {"云南白药", "高露洁", "佳洁士", "黑人", "舒适达", "冷酸灵"},
         {},
         {"美白牙膏", "防蛀牙膏", "抗敏感牙膏", "清新口气牙膏"},
         {"120g*3支", "180g", "90g*4支", "210g*2支"},
         {"家庭装", "", "薄荷味", "含氟"},
         12,
         89},
        {"充电宝",
         Goods::digital,
         {"安克", "倍思", "小米", "绿联", "罗马仕", "品胜"},
         {},
         {"充电宝", "磁吸充电宝", "快充充电宝", "迷你充电宝"},
         {"10000毫安", "20000毫安", "22.5W", "65W"},
         {"可上飞机", "", "自带线", "双向快充"},
         49,
         399},
        {"运动鞋",
         Goods::shoes,
         {"李宁", "安踏", "耐克", "阿迪达斯", "特步", "361度", "鸿星尔克", "匹克"},
         {"李宁 飞电", "李宁 赤兔6", "耐克 Air Zoom", "阿迪达斯 Ultraboost", "特步 160X"},
         {"跑步鞋运动鞋", "篮球鞋运动鞋", "休闲运动鞋", "减震运动鞋"},
         {"42码", "39码 女款", "43码", "41码", "37码 女款"},
         {"透气网面", "", "轻便", "耐磨防滑"},
         129,
         1299},
        {"电饭煲",
         Goods::appliances,
         {"美的", "苏泊尔", "九阳", "小熊", "松下", "虎牌"},
         {},
         {"电饭煲", "智能电饭煲", "IH电饭煲", "迷你电饭煲"},
         {"3L", "4L", "5L", "1.6L"},
         {"家用", "", "预约定时", "不粘内胆"},
         99,
         1599},
        {"坚果",
         Goods::food,
         {"三只松鼠", "良品铺子", "百草味", "洽洽", "沃隆", "来伊份"},
         {},
         {"每日坚果", "坚果礼盒", "混合坚果", "夏威夷果坚果"},
         {"750g/30袋", "500g", "1kg/40袋", "25g*20袋"},
         {"孕妇零食", "", "年货", "独立小包装"},
         29,
         199},
        {"洗衣",
         Goods::home,
         {"蓝月亮", "奥妙", "立白", "超能", "汰渍", "威露士"},
         {},
         {"洗衣液", "除菌洗衣液", "洗衣凝珠", "浓缩洗衣液"},
         {"3kg*2瓶", "2kg", "52颗", "1kg*4袋"},
         {"持久留香", "", "机洗手洗", "整箱"},
         19,
         129},
        {"大米",
         Goods::food,
         {"金龙鱼", "福临门", "十月稻田", "五常", "柴火大院", "太粮"},
         {},
         {"东北大米", "香米大米", "五常稻花香大米", "珍珠大米"},
         {"5kg", "10kg", "2.5kg", "25kg"},
         {"新米", "", "真空包装", "当季"},
         25,
         229},
        {"面膜",
         Goods::beauty,
         {"百雀羚", "自然堂", "珀莱雅", "韩束", "一叶子", "敷尔佳"},
         {},
         {"补水面膜", "保湿面膜", "修护面膜", "睡眠面膜"},
         {"25ml*10片", "5片装", "30片", "100g"},
         {"男女适用", "", "敏感肌", "熬夜急救"},
         19,
         259},
        {"保温杯",
         Goods::home,
         {"膳魔师", "象印", "虎牌", "富光", "希诺", "哈尔斯"},
         {},
         {"保温杯", "不锈钢保温杯", "大容量保温杯", "儿童保温杯"},
         {"500ml", "350ml", "1L", "750ml"},
         {"316不锈钢", "", "带茶隔", "车载"},
         39,
         399},
        {"键盘",
         Goods::digital,
         {"罗技", "雷蛇", "达尔优", "雷柏", "樱桃", "黑爵"},
         {"罗技 K380", "罗技 MX Keys", "达尔优 EK87", "雷柏 V500PRO"},
         {"机械键盘", "无线键盘", "蓝牙键盘", "静音键盘"},
         {"87键", "104键", "青轴", "红轴", "茶轴"},
         {"RGB背光", "", "办公游戏", "三模"},
         59,
         899},
        {"笔记本电脑",
         Goods::digital,
         {"联想", "华为", "惠普", "戴尔", "华硕", "荣耀"},
         {"联想 小新Pro 14", "华为 MateBook 14", "惠普 星14", "戴尔 灵越14", "华硕 无畏Pro15",
          "荣耀 MagicBook X"},
         {"笔记本电脑", "轻薄笔记本电脑", "游戏笔记本电脑"},
         {"i5 16G 512G", "R7 16G 1T", "i7 32G 1T", "Ultra5 16G 1T"},
         {"2.8K高刷屏", "", "办公学生", "高色域"},
         2999,
         9999},
        {"咖啡",
         Goods::food,
         {"雀巢", "三顿半", "瑞幸", "星巴克", "隅田川", "永璞"},
         {},
         {"速溶咖啡", "冷萃咖啡", "挂耳咖啡", "咖啡豆", "即饮咖啡"},
         {"30条装", "24颗", "10包", "500g", "268ml*15瓶"},
         {"黑咖啡", "", "0蔗糖", "美式"},
         29,
         219},
        {"四件套",
         Goods::home,
         {"水星家纺", "罗莱", "富安娜", "梦洁", "博洋", "南极人"},
         {},
         {"床上四件套", "纯棉四件套", "冰丝四件套", "磨毛四件套"},
         {"1.8m床", "1.5m床", "2.0m床", "1.2m床"},
         {"全棉", "", "裸睡", "简约"},
         89,
         999},
        {"洗面奶",
         Goods::beauty,
         {"旁氏", "珂润", "芙丽芳丝", "欧莱雅", "妮维雅", "曼秀雷敦"},
         {},
         {"氨基酸洗面奶", "控油洗面奶", "男士洗面奶", "保湿洗面奶"},
         {"100g", "150ml", "120g*2支", "200ml"},
         {"温和", "", "深层清洁", "敏感肌"},
         19,
         169},
        // Clothing, shoes, bags, beauty, tea, baby, pets, kitchen, appliances, computers, sports, books,
        // toys.
        {"卫衣",
         Goods::clothing,
         {"李宁", "安踏", "耐克", "阿迪达斯", "森马", "美特斯邦威", "Champion", "特步"},
         {},
         {"连帽卫衣", "圆领卫衣", "加绒卫衣", "宽松卫衣", "拉链卫衣"},
         {"男款 L", "女款 M", "男款 XL", "女款 S", "情侣款 XXL"},
         {"秋冬新款", "", "纯棉", "潮牌", "加厚"},
         59,
         599},
        {"牛仔裤",
         Goods::clothing,
         {"李维斯", "Lee", "GAP", "优衣库", "杰克琼斯", "森马", "ONLY", "太平鸟"},
         {},
         {"直筒牛仔裤", "阔腿牛仔裤", "修身牛仔裤", "高腰牛仔裤", "宽松牛仔裤"},
         {"男款 30", "男款 32", "女款 26", "女款 27", "男款 34"},
         {"弹力", "", "水洗", "显瘦", "九分"},
         79,
         899},
        {"羽绒服",
         Goods::clothing,
         {"波司登", "雪中飞", "鸭鸭", "骆驼", "高梵", "优衣库", "北面", "海澜之家"},
         {},
         {"长款羽绒服", "短款羽绒服", "连帽羽绒服", "轻薄羽绒服", "鹅绒羽绒服"},
         {"男款 175/L", "女款 160/M", "男款 180/XL", "女款 165/L"},
         {"90%白鸭绒", "", "冬季", "加厚保暖", "防风"},
         199,
         2999},
        {"皮鞋",
         Goods::shoes,
         {"红蜻蜓", "奥康", "百丽", "森达", "花花公子", "金利来", "意尔康", "暇步士"},
         {},
         {"商务皮鞋", "真皮皮鞋", "正装皮鞋", "休闲皮鞋", "英伦皮鞋"},
         {"39码", "40码", "41码", "42码", "43码"},
         {"牛皮", "", "软底", "系带", "一脚蹬"},
         129,
         1299},
        {"凉鞋",
         Goods::shoes,
         {"百丽", "斯凯奇", "卡骆驰", "回力", "骆驼", "思加图", "热风", "ECCO"},
         {},
         {"女士凉鞋", "男士凉鞋", "沙滩凉鞋", "平底凉鞋", "高跟凉鞋"},
         {"36码", "37码", "38码", "42码", "44码"},
         {"夏季", "", "防滑", "软底", "外穿"},
         39,
         799},
        {"行李箱",
         Goods::bags,
         {"新秀丽", "美旅", "小米", "外交官", "爱华仕", "地平线8号", "途明", "维多利亚旅行者"},
         {},
         {"拉杆行李箱", "登机行李箱", "铝框行李箱", "万向轮行李箱"},
         {"20英寸", "24英寸", "26英寸", "28英寸"},
         {"密码锁", "", "静音轮", "大容量", "PC材质"},
         129,
         2999},
        {"防晒",
         Goods::beauty,
         {"安热沙", "理肤泉", "薇诺娜", "兰蔻", "资生堂", "曼秀雷敦", "碧柔", "珀莱雅"},
         {},
         {"防晒霜", "防晒乳", "防晒喷雾", "隔离防晒霜", "物理防晒霜"},
         {"SPF50+ 60ml", "SPF50 50ml", "SPF30 150ml", "40g*2支"},
         {"清爽不油腻", "", "敏感肌", "户外军训", "防水防汗"},
         39,
         399},
        {"香水",
         Goods::beauty,
         {"香奈儿", "迪奥", "祖玛珑", "爱马仕", "古驰", "范思哲", "观夏", "气味图书馆"},
         {},
         {"女士香水", "男士香水", "淡香水", "浓香水", "香水礼盒"},
         {"30ml", "50ml", "100ml", "10ml*3"},
         {"持久留香", "", "花果香", "木质香", "送礼"},
         99,
         1999},
        {"茶叶",
         Goods::food,
         {"八马", "小罐茶", "张一元", "大益", "竹叶青", "西湖牌", "天福茗茶", "吴裕泰"},
         {},
         {"西湖龙井茶叶", "铁观音茶叶", "普洱茶叶", "红茶茶叶", "茉莉花茶叶"},
         {"250g", "500g 罐装", "100g*2罐", "357g饼"},
         {"明前", "", "礼盒装", "口粮茶", "浓香型"},
         39,
         1299},
        {"婴儿车",
         Goods::baby,
         {"好孩子", "babycare", "宝宝好", "小龙哈彼", "Cybex", "elittle", "德国Hot Mom", "Pouch"},
         {},
         {"轻便婴儿车", "高景观婴儿车", "可坐可躺婴儿车", "折叠婴儿车", "遛娃婴儿车"},
         {"0-3岁", "6个月-4岁", "0-36个月", "承重25kg"},
         {"一键收车", "", "可登机", "避震", "双向推行"},
         199,
         3999},
        {"狗粮",
         Goods::pets,
         {"皇家", "渴望", "比瑞吉", "麦富迪", "伯纳天纯", "冠能", "耐威克", "疯狂小狗"},
         {},
         {"全价狗粮", "幼犬狗粮", "成犬狗粮", "小型犬狗粮", "冻干狗粮"},
         {"2kg", "7.5kg", "10kg", "15kg", "1.5kg*2袋"},
         {"牛肉味", "", "美毛", "泰迪比熊", "金毛拉布拉多"},
         39,
         799},
        {"炒锅",
         Goods::home,
         {"苏泊尔", "爱仕达", "双立人", "九阳", "炊大皇", "康巴赫", "德世朗", "WMF"},
         {},
         {"不粘炒锅", "铁炒锅", "不锈钢炒锅", "麦饭石炒锅", "电炒锅"},
         {"30cm", "32cm", "28cm", "34cm"},
         {"燃气电磁炉通用", "", "少油烟", "带锅盖", "家用"},
         59,
         999},
        {"冰箱",
         Goods::appliances,
         {"海尔", "美的", "容声", "西门子", "海信", "卡萨帝", "TCL", "美菱"},
         {"海尔 BCD-470", "美的 BCD-508", "容声 BCD-529", "西门子 KA92"},
         {"双门冰箱", "十字对开门冰箱", "多门冰箱", "变频冰箱", "小冰箱"},
         {"218升", "470升", "508升", "600升", "118升"},
         {"风冷无霜", "", "一级能效", "超薄嵌入", "家用"},
         699,
         9999},
        {"吹风机",
         Goods::appliances,
         {"戴森", "飞利浦", "松下", "徕芬", "小米", "美的", "飞科", "追觅"},
         {"戴森 HD15", "徕芬 SE", "松下 EH-NA9", "小米 H501"},
         {"高速吹风机", "负离子吹风机", "折叠吹风机", "护发吹风机"},
         {"1800W", "2000W", "1600W", "110000转"},
         {"速干", "", "家用", "恒温", "静音"},
         69,
         3199},
        {"鼠标",
         Goods::digital,
         {"罗技", "雷蛇", "微软", "雷柏", "小米", "双飞燕", "达尔优", "华为"},
         {"罗技 G304", "罗技 MX Master 3S", "雷蛇 毒蝰", "雷柏 VT9"},
         {"无线鼠标", "蓝牙鼠标", "游戏鼠标", "静音鼠标", "人体工学鼠标"},
         {"1600DPI", "26000DPI", "双模", "三模", "可充电"},
         {"办公", "", "黑色", "轻量化", "电竞"},
         29,
         899},
        {"羽毛球",
         Goods::sports,
         {"尤尼克斯", "李宁", "威克多", "亚狮龙", "川崎", "凯胜", "翎美", "超牌"},
         {},
         {"羽毛球拍", "羽毛球", "羽毛球拍套装", "耐打羽毛球"},
         {"单拍 4U", "双拍 5U", "12只装", "24U", "3U 全碳素"},
         {"已穿线", "", "训练", "进攻型", "送手胶"},
         29,
         1599},
        {"图书",
         Goods::books,
         {"人民文学出版社", "中信出版社", "译林出版社", "新星出版社", "接力出版社", "作家出版社",
          "上海译文出版社", "商务印书馆"},
         {},
         {"长篇小说图书", "儿童绘本图书", "科普百科图书", "经典名著图书", "历史图书"},
         {"平装", "精装", "全套3册", "彩图注音版", "典藏版"},
         {"正版", "", "畅销书", "课外阅读", "新华书店"},
         15,
         299},
        {"玩具",
         Goods::books,
         {"奥迪双钻", "贝恩施", "火火兔", "泡泡玛特", "好孩子", "乐高", "美泰", "孩之宝"},
         {},
         {"遥控车玩具", "毛绒玩具", "益智玩具", "过家家玩具", "早教玩具"},
         {"3岁+", "1-3岁", "6岁+", "套装", "充电款"},
         {"生日礼物", "", "男孩", "女孩", "儿童节"},
         19,
         699},
    };
    return all;
}

// Shop name patterns per platform; "%s" is the brand.
const std::vector<Words>& shop_patterns() {
    static const std::vector<Words> all = {
        {"%s官方旗舰店", "%s旗舰店", "%s专卖店", "天猫超市"},
        {"%s京东自营旗舰店", "%s官方旗舰店", "京东超市", "%s专营店"},
        {"%s官方旗舰店", "%s品牌店", "优品生活馆", "%s专营店"},
        {"%s唯品会官方店", "%s品牌特卖", "唯品自营"},
        {"%s官方旗舰店", "%s抖音旗舰店", "%s直播间", "好物精选店"},
    };
    return all;
}

std::string format_pattern(const char* pattern, const char* brand) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, brand);
    return buf;
}

// "3245" below ten thousand, "1万+" above: how Chinese shops round large counts.
std::string rounded_count(std::int64_t n) {
    if (n < 10000) {
        return std::to_string(n);
    }
    return std::to_string(n / 10000) + "万+";
}

std::string join_name(std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* p : parts) {
        if (p == nullptr || *p == '\0') {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += p;
    }
    return out;
}

const char* pick_word(Rng& rng, const Words& words) {
    return words.empty() ? nullptr : words[rng.below(words.size())];
}

std::string base36(std::uint64_t n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 36]);
        n /= 36;
    } while (n != 0);
    return out;
}

// Integer goods ids: base + index * step + a random part below step. Every `huge_every`-th id (the one at
// `huge_at`) starts at `huge_base` instead.
struct IntegerIds {
    std::uint64_t base;
    std::uint64_t step;
    bool as_int;
    std::uint64_t huge_every;
    std::uint64_t huge_at;
    std::uint64_t huge_base;
};

const IntegerIds& integer_ids(int platform) {
    static const IntegerIds per_platform[] = {
        {100012000000ULL, 7919, true, 0, 0, 0},
        {300000000000ULL, 9973, true, 25, 7, 9223372036854775808ULL},
        {6917000000000000000ULL, 104729, false, 0, 0, 0},
        {3400000000000000000ULL, 1000003, true, 40, 11, 10000000000000000000ULL},
    };
    return per_platform[std::min(platform, 4) - 1];
}

// Goods ids as each platform hands them out: opaque text on Taobao and Vipshop, integers elsewhere, and a few
// beyond 2^63 on Pinduoduo and Douyin so that clients must keep them exact.
void make_goods_id(Product& p, Rng& rng) {
    const auto i = static_cast<std::uint64_t>(p.index);
    if (p.platform == 0) {
        static const char alnum[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        std::string id;
        for (int k = 0; k < 10; ++k) {
            id += alnum[rng.below(sizeof alnum - 1)];
        }
        p.goods_id = id + "-" + base36(i);
        p.goods_id_is_int = false;
        return;
    }
    const IntegerIds& ids = integer_ids(p.platform);
    const bool huge = ids.huge_every != 0 && i % ids.huge_every == ids.huge_at;
    p.goods_id = std::to_string((huge ? ids.huge_base : ids.base) + i * ids.step + rng.below(ids.step));
    p.goods_id_is_int = ids.as_int;
}

void make_sales_tip(Product& p) {
    switch (p.platform) {
        case 0:
            p.sales_tip = "月销" + rounded_count(p.sales);
            break;
        case 1:
            p.sales_tip = std::to_string(p.sales);
            p.sales_tip_is_int = true;
            break;
        case 2:
            p.sales_tip = "已拼" + rounded_count(p.sales) + "件";
            break;
        case 3:
            if (p.index % 3 != 1) {
                p.sales_tip = "已售" + std::to_string(p.sales) + "件";
            }
            break;
        default:
            if (p.index % 8 == 6) {
                break;
            }
            if (p.index % 5 == 2) {
                p.sales_tip = "已售" + rounded_count(p.sales) + "件";
            } else {
                p.sales_tip = std::to_string(p.sales);
                p.sales_tip_is_int = true;
            }
            break;
    }
}

}  // namespace

const std::vector<PlatformStyle>& platforms() {
    static const std::vector<PlatformStyle> all = [] {
        std::vector<PlatformStyle> styles;
        for (const auto& p : mihuotong::platforms::all) {
            // Taobao and Vipshop write prices as text ("59.90"), the others as numbers. The table's views are
            // of string literals, so their data() ends in a NUL.
            const bool as_text = p.source == "taobao" || p.source == "vip";
            styles.push_back({p.source.data(), p.label.data(), p.link_key.data(), as_text});
        }
        return styles;
    }();
    return all;
}

const PlatformStyle* find_platform(const std::string& source) {
    for (const auto& p : platforms()) {
        if (source == p.source) {
            return &p;
        }
    }
    return nullptr;
}

const std::vector<std::string>& category_keywords() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto& c : categories()) {
            out.emplace_back(c.keyword);
        }
        return out;
    }();
    return all;
}

Goods category_goods(int category) {
    return categories()[static_cast<std::size_t>(category) % categories().size()].goods;
}

// Categories in turn, so that every category is on every platform.
int product_category(int platform, int index) {
    return static_cast<int>((static_cast<std::size_t>(index) + static_cast<std::size_t>(platform) * 3) %
                            categories().size());
}

Product make_product(std::uint64_t seed, int platform, int index) {
    Rng rng(mix64(seed ^
                  mix64((static_cast<std::uint64_t>(platform) << 32) | static_cast<std::uint32_t>(index))));
    Product p;
    p.platform = platform;
    p.index = index;
    p.category = product_category(platform, index);
    const Category& c = categories()[static_cast<std::size_t>(p.category)];

    const char* brand = pick_word(rng, c.brands);
    // A model name starts with its own brand, so only models of the chosen brand may follow it.
    Words models;
    const std::string prefix = std::string(brand) + " ";
    for (const char* m : c.models) {
        if (std::string(m).rfind(prefix, 0) == 0) {
            models.push_back(m);
        }
    }
    const char* lead = !models.empty() && rng.chance(2, 3) ? pick_word(rng, models) : brand;
    // Kinds take turns within a category, shifted by platform, so that a shopper's word for one kind
    // ("连衣裙" finds "碎花连衣裙" and the others; "蓝牙耳机" only some headphones) finds goods on every
    // platform once it has a few products of the category, and in a small catalogue on some platform.
    const std::size_t round = static_cast<std::size_t>(index) / categories().size();
    const char* kind = c.kinds[(round + static_cast<std::size_t>(platform)) % c.kinds.size()];
    p.name = join_name({lead, kind, pick_word(rng, c.specs), pick_word(rng, c.extras)});

    // Some platforms list items without a shop; fixed positions make sure every catalogue has a few.
    const bool shopless = (platform == 4 && index % 10 == 3) || (platform == 2 && index % 12 == 5);
    if (!shopless) {
        p.shop = format_pattern(pick_word(rng, shop_patterns()[static_cast<std::size_t>(platform)]), brand);
    }

    // Prices end like shop prices do, in .00, .50, .90 or .99, and stay within the category's range of yuan.
    // Pinduoduo and Vipshop sell below the others, JD a little above: the same goods cost more or less by
    // platform, as a shopper comparing them finds.
    static const long endings[] = {0, 90, 99, 50};
    static const long percent_of_range[] = {100, 105, 80, 88, 95};
    const long yuan = std::min(
        c.max_yuan,
        c.min_yuan + (rng.between(c.min_yuan, c.max_yuan) - c.min_yuan) *
                         percent_of_range[static_cast<std::size_t>(platform) % std::size(percent_of_range)] /
                         100);
    p.price_cents = yuan * 100 + rng.pick(endings) - (yuan > c.min_yuan ? 100 : 0);
    p.market_cents = p.price_cents + p.price_cents * static_cast<long>(rng.below(60)) / 100 / 10 * 10;

    const int magnitude = static_cast<int>(rng.between(1, 6));
    std::int64_t top = 1;
    for (int k = 0; k < magnitude; ++k) {
        top *= 10;
    }
    p.sales = rng.between(0, static_cast<long>(top));
    p.featured = rng.chance(1, 4);

    make_goods_id(p, rng);
    make_sales_tip(p);
    return p;
}

std::string price_text(std::int64_t cents, bool as_text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    std::string s = buf;
    if (as_text) {
        return s;
    }
    // As a JSON number: no trailing zeros, and a whole amount is written as an integer.
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s;
}

}  // namespace mihuotong::service
