-- Embedded database of the bill system: the host tables that the program reads (staff, posts,
-- departments, permissions, offices, buildings, rooms, owners, fee items, fee charges, bill
-- configuration) and the bill tables that it writes (books, bills, bill lines, issue and
-- write-off records).
--
-- Conventions, kept so that the embedded database answers like the host's SQL Server database:
--   text                TEXT, code and number columns COLLATE NOCASE (SQL Server compares
--                       case-insensitively)
--   whole numbers       INTEGER, row identities INTEGER PRIMARY KEY AUTOINCREMENT
--   flags (bit)         INTEGER holding 0 or 1
--   money and amounts   NUMERIC
--   dates, date-times   TEXT 'yyyy-MM-dd HH:mm:ss'
--   charge months       TEXT 'yyyyMM'
-- Only the columns that the program uses exist. Queries name columns without their table where
-- the name is unambiguous, so a new column must not repeat a name of a table it is joined with.
--
-- Format of this file: every statement ends with a semicolon at the end of its line, there is no
-- semicolon anywhere else, and comments are whole lines starting with two dashes.

-- ===========================================================================================
-- Staff, posts, departments and their categories
-- ===========================================================================================

CREATE TABLE 职能部门类别 (
    部门类别代号 TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    部门类别名称 TEXT
);

CREATE TABLE 职能部门new (
    职能部门编号 TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    职能部门名称 TEXT,
    职能部门类别代号 TEXT COLLATE NOCASE,
    终止日期 TEXT
);

CREATE TABLE 岗位类别 (
    岗位类别编号 TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    岗位类别名称 TEXT
);

CREATE TABLE 岗位信息new (
    岗位代号 TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    岗位名称 TEXT,
    职能部门代号 TEXT COLLATE NOCASE,
    岗位类别代号 TEXT COLLATE NOCASE,
    工号 TEXT COLLATE NOCASE,
    终止日期 TEXT
);

CREATE INDEX ix_岗位信息new_部门 ON 岗位信息new (职能部门代号, 岗位代号);

-- The login password is compared as stored (case-sensitive), unlike the codes.
CREATE TABLE 员工档案 (
    工号 TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    帐号密码 TEXT,
    姓名 TEXT,
    离职日期 TEXT
);

-- One row per post held by an employee. 主要岗位: 1 main post, 0 second post.
CREATE TABLE 岗位员工new (
    员工代号 TEXT NOT NULL COLLATE NOCASE,
    岗位代号 TEXT NOT NULL COLLATE NOCASE,
    主要岗位 INTEGER NOT NULL DEFAULT 0,
    入岗日期 TEXT,
    离岗日期 TEXT
);

CREATE INDEX ix_岗位员工new_员工 ON 岗位员工new (员工代号);
CREATE INDEX ix_岗位员工new_岗位 ON 岗位员工new (岗位代号);

-- ===========================================================================================
-- Menu permissions and special rights
-- ===========================================================================================

-- A privilege group granted to a post. Only rows with 授权 = 1 count.
CREATE TABLE 岗位权限设置 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    组代号 TEXT NOT NULL COLLATE NOCASE,
    岗位代号 TEXT NOT NULL COLLATE NOCASE,
    授权 INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX ix_岗位权限设置_岗位 ON 岗位权限设置 (岗位代号);

-- The menus of a privilege group: FormName is a menu name of the main window, Popedom enables it
-- (non-zero) or disables it (zero).
CREATE TABLE GroupPrivilege (
    GroupID TEXT NOT NULL COLLATE NOCASE,
    FormName TEXT NOT NULL,
    Popedom INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX ix_GroupPrivilege_GroupID ON GroupPrivilege (GroupID);

-- A right of one department and post. 类型 '项目管理' lets the user pick every management office.
CREATE TABLE 专项审核权限表 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    类型 TEXT NOT NULL,
    部门代号 TEXT COLLATE NOCASE,
    岗位代号 TEXT COLLATE NOCASE
);

CREATE INDEX ix_专项审核权限表_部门岗位 ON 专项审核权限表 (部门代号, 岗位代号);

-- ===========================================================================================
-- Management offices, buildings, rooms, owners
-- ===========================================================================================

-- 商用物业: kind of the office (0 residential, 2 commercial, others not offered in pick lists).
-- 编号字 and 起始编号: prefix (digits) and counter of the VAT import documents of the row whose
-- GYD_DH equals a VAT bill-type code.
CREATE TABLE 设置管理处 (
    GYD_DH TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    GYD_Name TEXT,
    商用物业 INTEGER,
    对应部门代号 TEXT COLLATE NOCASE,
    编号字 TEXT COLLATE NOCASE,
    起始编号 INTEGER
);

CREATE INDEX ix_设置管理处_部门 ON 设置管理处 (对应部门代号);

-- The address of a building is 地址1 字1 地址2 字2 地址3 字3 地址4 字4 joined.
CREATE TABLE 楼表 (
    L_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    管理处 TEXT COLLATE NOCASE,
    地址1 TEXT,
    字1 TEXT,
    地址2 TEXT,
    字2 TEXT,
    地址3 TEXT,
    字3 TEXT,
    地址4 TEXT,
    字4 TEXT
);

CREATE INDEX ix_楼表_管理处 ON 楼表 (管理处);

CREATE TABLE 室表 (
    S_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    L_ID INTEGER NOT NULL,
    室 TEXT,
    字 TEXT,
    建筑面积 NUMERIC
);

CREATE INDEX ix_室表_L_ID ON 室表 (L_ID);

-- 说明 '迁出' marks an owner account that has moved out.
CREATE TABLE 业主表 (
    ZH_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    S_ID INTEGER NOT NULL,
    姓名 TEXT,
    移动电话 TEXT,
    说明 TEXT
);

CREATE INDEX ix_业主表_S_ID ON 业主表 (S_ID);

-- Parking applications and parking spaces, payers of fee charges without an owner account.
CREATE TABLE 车位申请登记表 (
    登记ID INTEGER PRIMARY KEY AUTOINCREMENT,
    车主姓名 TEXT,
    地址 TEXT,
    管理处 TEXT COLLATE NOCASE
);

CREATE TABLE 车位说明表 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    产权人 TEXT,
    管理处 TEXT COLLATE NOCASE
);

-- House natures.
CREATE TABLE FWXZK (
    FWXZ_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FWXZ_dh TEXT NOT NULL COLLATE NOCASE,
    FWXZ_xz TEXT
);

-- ===========================================================================================
-- Fee items, their tax settings, payment methods and fee charges
-- ===========================================================================================

-- An item is active while 终止日期 is Null.
CREATE TABLE SETUPSFXM (
    DH TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    XM TEXT,
    对应科目 TEXT COLLATE NOCASE,
    收费类别 TEXT,
    终止日期 TEXT
);

CREATE INDEX ix_SETUPSFXM_收费类别 ON SETUPSFXM (收费类别, DH);

-- Tax of a fee item at one management office. 税率 is in percent (6 = six per cent).
CREATE TABLE 税控盘收费项目设置 (
    管理处 TEXT NOT NULL COLLATE NOCASE,
    DH TEXT NOT NULL COLLATE NOCASE,
    税率 NUMERIC,
    应税科目 TEXT COLLATE NOCASE,
    SKDH TEXT COLLATE NOCASE,
    SKXM TEXT
);

CREATE INDEX ix_税控盘收费项目设置_管理处 ON 税控盘收费项目设置 (管理处, DH);

CREATE TABLE 收款方式列表 (
    收款方式 TEXT NOT NULL PRIMARY KEY
);

-- One fee item of one payer (an owner account ZH_ID, a parking application DJ_ID or a parking
-- space CW_ID) for one charge month. ZJ_SKRQ is Null while unpaid. The charges of one online
-- payment share 交易订单号. 发票号码 and 票据入库单编号 are filled when the charge is invoiced.
CREATE TABLE WYZJ (
    ZJ_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    ZH_ID INTEGER,
    DJ_ID INTEGER,
    CW_ID INTEGER,
    ZJ_LX TEXT COLLATE NOCASE,
    ZJ_CNY TEXT,
    ZJ_JE NUMERIC,
    ZJ_SKRQ TEXT,
    收款方式 TEXT,
    收款人 TEXT,
    交易订单号 TEXT COLLATE NOCASE,
    发票号码 TEXT COLLATE NOCASE,
    票据入库单编号 TEXT COLLATE NOCASE,
    收入 NUMERIC,
    updatedate TEXT,
    FWXZ_DH TEXT COLLATE NOCASE
);

CREATE INDEX ix_WYZJ_交易订单号 ON WYZJ (交易订单号);
CREATE INDEX ix_WYZJ_ZH_ID ON WYZJ (ZH_ID, ZJ_CNY);
CREATE INDEX ix_WYZJ_DJ_ID ON WYZJ (DJ_ID);
CREATE INDEX ix_WYZJ_CW_ID ON WYZJ (CW_ID);
CREATE INDEX ix_WYZJ_ZJ_SKRQ ON WYZJ (ZJ_SKRQ);
CREATE INDEX ix_WYZJ_票据 ON WYZJ (票据入库单编号, 发票号码);
-- The open online charges (paid online, no invoice yet) of an owner account: the online invoicing
-- window's order list of an office reaches them account by account without reading the invoiced ones.
CREATE INDEX ix_WYZJ_线上未开票 ON WYZJ (ZH_ID, 交易订单号, ZJ_JE) WHERE 交易订单号 IS NOT NULL AND 发票号码 IS NULL;

-- ===========================================================================================
-- System settings and accounting vouchers
-- ===========================================================================================

-- Named settings, for example 名称 '电子发票接口URL' with the URL of the e-invoice service.
CREATE TABLE 系统设置表 (
    名称 TEXT NOT NULL PRIMARY KEY,
    值 TEXT
);

-- 审批同意: 1 approved, a Null counts as not approved.
CREATE TABLE 收入凭证 (
    凭证编号 TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    交审日期 TEXT,
    审批日期 TEXT,
    审批同意 INTEGER
);

-- ===========================================================================================
-- Bill configuration: types, custom layouts, manager groups, tax-control machines, sharing
-- ===========================================================================================

-- 定额 1 = fixed denomination (every bill worth 面值). The flags 品名 .. 金额 tell which item
-- columns a bill of the type carries.
CREATE TABLE 票据类型 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    票据类型代号 TEXT NOT NULL COLLATE NOCASE,
    票据类型 TEXT,
    类别 TEXT,
    无票据编号 INTEGER,
    税控 INTEGER NOT NULL DEFAULT 0,
    定额 INTEGER NOT NULL DEFAULT 0,
    面值 NUMERIC,
    份数 INTEGER,
    行数 INTEGER,
    品名 INTEGER,
    规格 INTEGER,
    项目 INTEGER,
    摘要 INTEGER,
    单位 INTEGER,
    数量 INTEGER,
    单价 INTEGER,
    金额 INTEGER,
    CONSTRAINT uq_票据类型_代号 UNIQUE (票据类型代号)
);

-- A custom bill layout. With 票据管理 = 1 it prints on pre-numbered stock and acts as a bill type
-- whose code is 编号字. With 票据管理 = 0 it prints on plain paper and the system numbers its
-- bills under 编号字. 高 and 宽 are the paper size in millimetres.
CREATE TABLE 票据自定义格式 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    部门编号 TEXT COLLATE NOCASE,
    格式名称 TEXT,
    高 INTEGER,
    宽 INTEGER,
    编号字 TEXT COLLATE NOCASE,
    票据管理 INTEGER NOT NULL DEFAULT 0,
    份数 INTEGER
);

CREATE INDEX ix_票据自定义格式_编号字 ON 票据自定义格式 (编号字);
CREATE INDEX ix_票据自定义格式_部门 ON 票据自定义格式 (部门编号, 格式名称);

-- Lines, captions and data fields of a layout, in millimetres from the top-left corner.
CREATE TABLE 票据自定义格式线 (
    格式ID INTEGER NOT NULL,
    X1 NUMERIC,
    Y1 NUMERIC,
    X2 NUMERIC,
    Y2 NUMERIC,
    W NUMERIC
);

CREATE INDEX ix_票据自定义格式线_格式 ON 票据自定义格式线 (格式ID);

CREATE TABLE 票据自定义格式文字 (
    格式ID INTEGER NOT NULL,
    内容 TEXT,
    L NUMERIC,
    T NUMERIC,
    字体 TEXT,
    字号 NUMERIC,
    粗体 INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX ix_票据自定义格式文字_格式 ON 票据自定义格式文字 (格式ID);

-- 内容 is the field name. Item fields (项目, 摘要, 计量单位, 数量, 单价, 金额, 税额, 税率) show
-- item line 行 of the bill.
CREATE TABLE 票据自定义格式内容 (
    格式ID INTEGER NOT NULL,
    内容 TEXT,
    L NUMERIC,
    T NUMERIC,
    W NUMERIC,
    行 INTEGER,
    字体 TEXT,
    字号 NUMERIC,
    粗体 INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX ix_票据自定义格式内容_格式 ON 票据自定义格式内容 (格式ID);

-- Bill-manager groups. A post belongs to groups through 票据管理人员 with the rights to stock in
-- (入库), to issue (领用) and to write off (核销). 结束日期 Null = current membership.
CREATE TABLE 票据管理人组 (
    管理人ID INTEGER PRIMARY KEY AUTOINCREMENT,
    名称 TEXT
);

CREATE TABLE 票据管理人员 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    管理人ID INTEGER NOT NULL,
    岗位 TEXT NOT NULL COLLATE NOCASE,
    结束日期 TEXT,
    入库 INTEGER NOT NULL DEFAULT 0,
    领用 INTEGER NOT NULL DEFAULT 0,
    核销 INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX ix_票据管理人员_岗位 ON 票据管理人员 (岗位, 管理人ID);

CREATE TABLE 票据管理人票据类型 (
    管理人ID INTEGER NOT NULL,
    票据类型代号 TEXT NOT NULL COLLATE NOCASE
);

CREATE INDEX ix_票据管理人票据类型_组 ON 票据管理人票据类型 (管理人ID, 票据类型代号);

CREATE TABLE 票据管理人管理部门 (
    管理人ID INTEGER NOT NULL,
    部门 TEXT NOT NULL COLLATE NOCASE
);

CREATE INDEX ix_票据管理人管理部门_组 ON 票据管理人管理部门 (管理人ID, 部门);

-- A tax-control machine is valid at T when 启用日期 is set and not after T and 终止日期 is Null or
-- after T. 使用单位 is the department that uses it.
CREATE TABLE 票据税控机 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    税控机编号 TEXT NOT NULL COLLATE NOCASE,
    启用日期 TEXT,
    终止日期 TEXT,
    使用单位 TEXT COLLATE NOCASE,
    税控码 TEXT,
    税务登记号 TEXT,
    开户银行 TEXT,
    银行帐号 TEXT,
    软件名称 TEXT,
    启动后名称 TEXT,
    CONSTRAINT uq_票据税控机_编号 UNIQUE (税控机编号)
);

-- A department (共用部门编号) that may also use the issued books of another (领用部门编号).
CREATE TABLE 票据共用设置 (
    共用部门编号 TEXT NOT NULL COLLATE NOCASE,
    领用部门编号 TEXT NOT NULL COLLATE NOCASE
);

CREATE INDEX ix_票据共用设置_共用部门 ON 票据共用设置 (共用部门编号);

-- ===========================================================================================
-- Bill books and bills
-- ===========================================================================================

-- A stocked range of bill numbers of one type held by one manager group, or the invoice code of
-- electronic invoices. 状态: '在库', '领用', '核销' (Null on invoice-code books). 使用 is set by
-- other software and must start false.
CREATE TABLE 票据入库单 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    入库单编号 TEXT NOT NULL COLLATE NOCASE,
    管理人ID INTEGER,
    票据类型编号 TEXT COLLATE NOCASE,
    份数 INTEGER,
    起始编号 TEXT COLLATE NOCASE,
    终止编号 TEXT COLLATE NOCASE,
    入库时间 TEXT,
    状态 TEXT,
    税控机编号 TEXT COLLATE NOCASE,
    税控 INTEGER NOT NULL DEFAULT 0,
    流水号 INTEGER,
    备注 TEXT,
    使用 INTEGER NOT NULL DEFAULT 0,
    税务注销日期 TEXT,
    CONSTRAINT uq_票据入库单_编号 UNIQUE (入库单编号)
);

CREATE INDEX ix_票据入库单_组类型 ON 票据入库单 (管理人ID, 票据类型编号, 状态);
-- The in-stock books of a group, whatever their type (the issue window's list of all types).
CREATE INDEX ix_票据入库单_组状态 ON 票据入库单 (管理人ID, 状态, 入库单编号);

-- One row per bill number of a book. (入库单编号, 票据编号) identifies a bill. A blank bill has
-- only 入库单编号, 票据编号 and 金额. The state is derived: 核销日期 set, 作废日期 set, 开票日期
-- empty (unused), 收款日期 empty (pre-issued), else used. 核销记录号 is the write-off record
-- (票据核销记录.核销记录编号) that stamped 核销日期 and 核销人, so that its undo reverts exactly its own
-- bills, and is Null on bills stamped before the column existed.
CREATE TABLE 票据 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    入库单编号 TEXT NOT NULL COLLATE NOCASE,
    票据编号 TEXT NOT NULL COLLATE NOCASE,
    流水号 INTEGER,
    金额 NUMERIC,
    开票部门编号 TEXT COLLATE NOCASE,
    开票日期 TEXT,
    收款日期 TEXT,
    预开 INTEGER NOT NULL DEFAULT 0,
    付款人 TEXT,
    地址 TEXT,
    开票人 TEXT,
    收款人 TEXT,
    收款方式 TEXT,
    备注 TEXT,
    税额 NUMERIC,
    税号 TEXT,
    账号 TEXT,
    管理处 TEXT COLLATE NOCASE,
    ZH_ID INTEGER,
    DJ_ID INTEGER,
    CW_ID INTEGER,
    合同编号 TEXT COLLATE NOCASE,
    无需打印票据 INTEGER NOT NULL DEFAULT 0,
    PDFURL TEXT,
    SPURL TEXT,
    手机号码 TEXT,
    邮箱地址 TEXT,
    作废日期 TEXT,
    作废原因 TEXT,
    作废人 TEXT,
    核销日期 TEXT,
    核销人 TEXT COLLATE NOCASE,
    核销记录号 TEXT COLLATE NOCASE,
    收款凭证编号 TEXT COLLATE NOCASE,
    内换日期 TEXT,
    内换票据编号 TEXT COLLATE NOCASE,
    内换凭证编号 TEXT COLLATE NOCASE,
    被换票票据编号 TEXT COLLATE NOCASE,
    退票日期 TEXT,
    被换票入库单编号 TEXT COLLATE NOCASE,
    退票凭证编号 TEXT COLLATE NOCASE,
    对应调换票据入库单 TEXT COLLATE NOCASE,
    对应调换票据编号 TEXT COLLATE NOCASE,
    退款日期 TEXT,
    退款原因 TEXT,
    学号 TEXT COLLATE NOCASE,
    CONSTRAINT uq_票据_本号 UNIQUE (入库单编号, 票据编号)
);

CREATE INDEX ix_票据_票据编号 ON 票据 (票据编号);
CREATE INDEX ix_票据_开票部门 ON 票据 (开票部门编号, 收款日期);
CREATE INDEX ix_票据_收款凭证 ON 票据 (收款凭证编号);
-- The bills whose number another bill gave away in an internal exchange: the daily receipts report leaves
-- them out bill by bill.
CREATE INDEX ix_票据_内换票据编号 ON 票据 (内换票据编号) WHERE 内换票据编号 IS NOT NULL;
-- The bills still available for issue (no issuing department, no issue date, not void), by book: the issue
-- window counts and sums them for the in-stock books of a group.
CREATE INDEX ix_票据_可用 ON 票据 (入库单编号, 票据编号, 金额, 开票部门编号, 开票日期, 作废日期)
    WHERE 开票部门编号 IS NULL AND 开票日期 IS NULL AND 作废日期 IS NULL;

-- Item lines of an issued bill, found by 票据ID in some places and by (入库单编号, 票据编号) in
-- others, so both are filled consistently with the bill row.
CREATE TABLE 票据开票数据 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    票据ID INTEGER,
    票据编号 TEXT COLLATE NOCASE,
    入库单编号 TEXT COLLATE NOCASE,
    品名 TEXT,
    规格 TEXT,
    项目 TEXT,
    摘要 TEXT,
    单位 TEXT,
    数量 NUMERIC,
    单价 NUMERIC,
    金额 NUMERIC,
    税率 NUMERIC,
    税额 NUMERIC,
    科目代号 TEXT COLLATE NOCASE,
    收费项目代号 TEXT COLLATE NOCASE,
    应税科目 TEXT COLLATE NOCASE,
    不含税单价 NUMERIC,
    不含税金额 NUMERIC,
    非日常 INTEGER
);

CREATE INDEX ix_票据开票数据_票据ID ON 票据开票数据 (票据ID);
CREATE INDEX ix_票据开票数据_本号 ON 票据开票数据 (入库单编号, 票据编号);

-- ===========================================================================================
-- Issue records and lines
-- ===========================================================================================

-- One issue of books to a department and recipient. A direct issue of a tax-control book leaves
-- 管理人ID, 领用票面金额合计 and 领用时核销 Null. 流水号 is 0 for a typed number.
CREATE TABLE 票据领用记录 (
    票据领用记录编号 TEXT NOT NULL COLLATE NOCASE,
    管理人ID INTEGER,
    领用日期 TEXT,
    领用部门代号 TEXT COLLATE NOCASE,
    领用人代号 TEXT COLLATE NOCASE,
    领用数量 INTEGER,
    领用票面金额合计 NUMERIC,
    领用时核销 INTEGER,
    流水号 INTEGER,
    CONSTRAINT uq_票据领用记录_编号 UNIQUE (票据领用记录编号)
);

CREATE INDEX ix_票据领用记录_部门日期 ON 票据领用记录 (领用部门代号, 领用日期);
CREATE INDEX ix_票据领用记录_组 ON 票据领用记录 (管理人ID, 领用日期);

-- One line per issued book. A line is open while 核销日期 and 归还日期 are both Null.
CREATE TABLE 票据领用清单 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    领用记录编号 TEXT NOT NULL COLLATE NOCASE,
    入库单编号 TEXT NOT NULL COLLATE NOCASE,
    领用份数 INTEGER,
    起始编号 TEXT COLLATE NOCASE,
    金额 NUMERIC,
    核销日期 TEXT,
    归还日期 TEXT,
    开票份数 INTEGER,
    作废份数 INTEGER,
    未用份数 INTEGER
);

CREATE INDEX ix_票据领用清单_记录 ON 票据领用清单 (领用记录编号);
CREATE INDEX ix_票据领用清单_本 ON 票据领用清单 (入库单编号);

-- ===========================================================================================
-- Write-off records and lines
-- ===========================================================================================

-- 核销记录编号 is the prefix 字 followed by the five-digit serial 流水号.
CREATE TABLE 票据核销记录 (
    核销记录编号 TEXT NOT NULL COLLATE NOCASE,
    管理人ID INTEGER,
    核销部门代号 TEXT COLLATE NOCASE,
    核销日期 TEXT,
    核销数量 INTEGER,
    已开数量 INTEGER,
    作废数量 INTEGER,
    未用数 INTEGER,
    预开数量 INTEGER,
    开票金额 NUMERIC,
    预开金额 NUMERIC,
    空白作废 INTEGER NOT NULL DEFAULT 0,
    预开作废 INTEGER NOT NULL DEFAULT 0,
    核销人 TEXT COLLATE NOCASE,
    流水号 INTEGER,
    字 TEXT COLLATE NOCASE,
    核销说明 TEXT,
    CONSTRAINT uq_票据核销记录_编号 UNIQUE (核销记录编号)
);

CREATE INDEX ix_票据核销记录_日期 ON 票据核销记录 (核销日期);
CREATE INDEX ix_票据核销记录_组 ON 票据核销记录 (管理人ID, 核销日期);
-- The next serial of a prefix (the largest 流水号 of its 字) is one step down this index.
CREATE INDEX ix_票据核销记录_字 ON 票据核销记录 (字, 流水号);

CREATE TABLE 票据核销 (
    核销记录编号 TEXT NOT NULL COLLATE NOCASE,
    入库单编号 TEXT NOT NULL COLLATE NOCASE,
    核销份数 INTEGER,
    开票份数 INTEGER,
    作废份数 INTEGER,
    未用份数 INTEGER,
    开票金额合计 NUMERIC,
    预开份数 INTEGER,
    预开金额合计 NUMERIC
);

CREATE INDEX ix_票据核销_记录 ON 票据核销 (核销记录编号);
CREATE INDEX ix_票据核销_本 ON 票据核销 (入库单编号);

-- ===========================================================================================
-- Online invoicing
-- ===========================================================================================

-- One row per online order being invoiced: written in a transaction of its own before the order
-- is posted to the e-invoice service or printed, deleted in the transaction that records its bill.
-- The unique key lets one workstation only mark an order: an order marked and not recorded is
-- being invoiced on every workstation, until a clerk releases it. 结果不明 (1): whether the order
-- was issued could not be told (a time-out, an unreadable reply, a printer that may have printed).
-- The invoice issued for the order is written onto its mark as soon as it is known, in one
-- statement: 条目 (its entry id), 发票代码 and 发票号码 (the book and number), 开票金额, 开票时间 and
-- 开票内容 (the whole entry as JSON: all its recording needs), and 记录失败 says why its last recording
-- failed, 无法记录 whether it never can be as it stands (1: lasting, 2: its number is on another
-- order's bill). A mark that carries an invoice is recorded by any workstation and never released:
-- only a finance manager settles it.
CREATE TABLE 线上开票标记 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    交易订单号 TEXT NOT NULL COLLATE NOCASE,
    管理处 TEXT COLLATE NOCASE,
    开票方式 TEXT,
    工作站 TEXT,
    操作员 TEXT,
    标记时间 TEXT,
    结果不明 INTEGER NOT NULL DEFAULT 0,
    条目 TEXT,
    发票代码 TEXT,
    发票号码 TEXT,
    开票金额 TEXT,
    开票时间 TEXT,
    开票内容 TEXT,
    记录失败 TEXT,
    无法记录 INTEGER NOT NULL DEFAULT 0,
    CONSTRAINT uq_线上开票标记_订单 UNIQUE (交易订单号)
);

-- One row per issued invoice that could never be recorded and that a finance manager settled
-- (voided on the platform, or recorded by hand): who, where, when, how, and the whole kept entry.
CREATE TABLE 线上开票处置记录 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    交易订单号 TEXT NOT NULL COLLATE NOCASE,
    条目 TEXT NOT NULL,
    处置方式 TEXT NOT NULL,
    发票 TEXT NOT NULL,
    内容 TEXT NOT NULL,
    操作员 TEXT,
    工作站 TEXT,
    处置时间 TEXT NOT NULL
);

CREATE INDEX ix_线上开票处置记录_订单 ON 线上开票处置记录 (交易订单号);
