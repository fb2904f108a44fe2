import { translated } from '../texts';

/** The welcome flow; the Projects view's sign-in panel reads `login` and `loginActions` too. */
export const welcomePack = translated({
  'en-US': {
    next: 'Next step',
    prev: 'Back',
    complete: { enter: 'Enter workspace' },
    fileImportHint: "Orbiquill Studio is initializing. You can import your environment template once it's ready.",
    introLines: [
      "Hi! I'm Orbiquill Studio — great to meet you",
      'A workspace built for geospatial researchers',
      'We simplify messy Conda environment topologies',
      'and give your Google Earth Engine compute and billing clear, visible boundaries',
      'So you can focus on exploration and discovery — not environment setup',
      "Now, let's begin your journey",
    ],
    privacy: {
      title: 'On privacy, and our agreement',
      description:
        "We know your geospatial data and compute credentials are among your most valuable research assets — their confidentiality is non‑negotiable. We won't waste your research time with walls of opaque legal text, or ask you to parse fine print line by line. Instead, we distill the essentials into three clear, serious commitments: a respect for your time, and the technical baseline we share.",
      commitmentsAriaLabel: 'Three privacy and data commitments',
      commitments: [
        {
          label: 'Commitment I',
          title: 'Local-first, zero relay',
          description:
            'Your research data, Conda environments, Google credentials, and compute results stay on your device by default. Earth Engine / GCP traffic goes from your machine straight to Google over HTTPS — not through a Orbiquill Studio relay. We cannot remotely open your research files; back them up as you would any local work.',
        },
        {
          label: 'Commitment II',
          title: 'Minimal contact, auditable flows',
          description:
            'We sell no data, show no ads and embed no behavioural analytics or hidden sync. We collect no research datasets or Google passwords, and upload no crash or usage telemetry on our own. The app only fetches public release information from its update endpoint; Google sign-in, package installs and feedback go straight from your device to that provider, under its own policies.',
        },
        {
          label: 'Commitment III',
          title: 'Shared upkeep of technical order',
          description:
            'Beta access is a personal, limited, non-transferable permission to use the software, not ownership of it. Please do not reverse-engineer it, redistribute its installers without written permission, or abuse outside services’ interfaces and quotas. Brand, interface and proprietary code remain ours; open-source components keep their own licences. Your feedback may be used to improve the product.',
        },
      ],
      agreePrefix: 'I have read and agree to the ',
      privacyPolicyLabel: 'privacy',
      agreeConjunction: ' & ',
      userTermsLabel: 'user terms',
      agreeAndContinue: 'I have read and agree to the privacy & user terms',
    },
    changeMachine: {
      title: 'Migrating from another computer?',
      description:
        'If you already exported a migration pack (.oqn) on the old machine, validate it here. Starting fresh? Just skip.',
      import: 'Import migration pack',
      skip: 'This is a new machine — skip',
      parsing: 'Validating migration pack…',
      parsingTitle: 'Validating migration pack',
      parsingDescription: 'We check file integrity and software markers before continuing.',
      previewTitle: 'Migration pack looks good',
      previewDescription:
        'The pack is valid. Its environments, templates and GEE tasks are brought over as soon as the environment is set up.',
      previewSummary: 'Envs {envs} · Templates {templates} · GEE tasks {gee}',
      reselect: 'Choose another file',
      failedTitle: 'Migration pack failed validation',
      failedDescription:
        'Please confirm this file was exported via Orbiquill Studio “One-click migrate”, or choose another file.',
      emptyFile: 'Migration pack is empty',
      notReady: 'Migration pack did not pass validation',
    },
    environment: {
      setupFailed: 'Environment setup failed. Check your network and try again.',
      description: [
        {
          title: 'Preparing a clean, isolated research workspace',
          description: [
            'Downloading required dependencies',
            'Installing required dependencies',
            'Building the local sandbox',
            'This may take a few minutes — feel free to grab a drink',
            'Safely importing Google Cloud SDK core components',
            'Verifying environment configuration',
          ],
        },
        { title: 'All set', description: [] as string[] },
      ],
    },
    login: [
      {
        title: 'Connect Google Earth Engine cloud compute',
        description: 'Sign in with your Google Cloud account so Orbiquill Studio can reach your Earth Engine data.',
      },
      {
        title: 'Running end-to-end verification with Google…',
        description:
          'Finish Google’s official authorization in the browser window. Credentials return directly to this device, entirely inside your local sandbox.',
      },
      {
        title: 'Local compute channel established',
        description:
          'Credentials stay on this device. Cloud assets are synced — Orbiquill Studio will keep every exploration local and private.',
      },
      {
        error_title: 'Could not finish end-to-end verification with Google',
        error_description: 'Check your network connection and try refreshing.',
      },
    ],
    loginActions: {
      start: 'Connect Google',
      waiting: 'Waiting for authorization…',
      retry: 'Try again',
      refresh: 'Refresh status',
      skip: 'Explore first',
    },
    hello: { title: 'Welcome back' },
  },
  'zh-CN': {
    next: '下一步',
    prev: '返回',
    complete: { enter: '进入工作区' },
    fileImportHint: 'Orbiquill Studio 正在初始化，就绪后即可导入你的环境模版。',
    introLines: [
      '你好！我是 Orbiquill Studio，很高兴认识你',
      '一个为地理空间研究者打造的工作台',
      '我们把杂乱的 Conda 环境拓扑变得简单',
      '并让你的 Google Earth Engine 算力与账单拥有清晰可见的边界',
      '让你专注于探索与发现，而不是配置环境',
      '现在，让我们开始吧',
    ],
    privacy: {
      title: '关于隐私，以及我们的约定',
      description:
        '我们知道，你的地理空间数据与算力凭据是最宝贵的研究资产之一，它们的机密性不容妥协。我们不会用冗长晦涩的法律条文浪费你的研究时间，也不会让你逐行研读细则，而是把要点凝练为三条清晰而郑重的承诺：这是对你时间的尊重，也是我们共同的技术底线。',
      commitmentsAriaLabel: '三条隐私与数据承诺',
      commitments: [
        {
          label: '承诺一',
          title: '本地优先，零中转',
          description:
            '你的研究数据、Conda 环境、Google 凭据与计算结果默认都留在你的设备上。Earth Engine / GCP 流量经 HTTPS 从你的电脑直达 Google，不经过任何 Orbiquill Studio 中转。我们无法远程打开你的研究文件；请像备份其他本地工作一样备份它们。',
        },
        {
          label: '承诺二',
          title: '最少接触，流向可查',
          description:
            '我们不出售数据、不展示广告，也不嵌入行为分析或隐蔽同步。我们不收集研究数据集或 Google 密码，也不会自行上传崩溃或使用遥测。应用只从更新地址获取公开的版本信息；Google 登录、安装软件包与发送反馈均从你的设备直达相应服务方，并受其自身政策约束。',
        },
        {
          label: '承诺三',
          title: '共同维护技术秩序',
          description:
            '测试期间的使用权是个人的、有限的、不可转让的软件使用许可，而非所有权。请勿对软件进行逆向工程，未经书面许可请勿分发其安装包，也请勿滥用外部服务的接口与配额。品牌、界面与专有代码归我们所有，开源组件沿用各自的许可证。你的反馈可能被用于改进产品。',
        },
      ],
      agreePrefix: '我已阅读并同意',
      privacyPolicyLabel: '隐私政策',
      agreeConjunction: '与',
      userTermsLabel: '用户条款',
      agreeAndContinue: '我已阅读并同意隐私政策与用户条款',
    },
    changeMachine: {
      title: '从另一台电脑迁移过来？',
      description: '如果你已在旧电脑上导出换机包（.oqn），可以在这里校验。全新开始？直接跳过即可。',
      import: '导入换机包',
      skip: '这是一台新电脑，跳过',
      parsing: '正在校验换机包…',
      parsingTitle: '正在校验换机包',
      parsingDescription: '继续之前，我们会检查文件完整性与软件标记。',
      previewTitle: '换机包校验通过',
      previewDescription: '换机包有效。环境安装完成后，其中的环境、模版和 GEE 任务将随即迁入。',
      previewSummary: '环境 {envs} · 模版 {templates} · GEE 任务 {gee}',
      reselect: '选择其他文件',
      failedTitle: '换机包未通过校验',
      failedDescription: '请确认此文件是通过 Orbiquill Studio「一键换机」导出的，或选择其他文件。',
      emptyFile: '换机包为空',
      notReady: '换机包未通过校验',
    },
    environment: {
      setupFailed: '环境安装失败，请检查网络后重试。',
      description: [
        {
          title: '正在准备干净、隔离的研究工作区',
          description: [
            '正在下载所需依赖',
            '正在安装所需依赖',
            '正在构建本地沙箱',
            '这可能需要几分钟，不妨去倒杯水',
            '正在安全导入 Google Cloud SDK 核心组件',
            '正在校验环境配置',
          ],
        },
        { title: '一切就绪', description: [] },
      ],
    },
    login: [
      {
        title: '连接 Google Earth Engine 云端算力',
        description: '使用你的 Google Cloud 账号登录，让 Orbiquill Studio 可以访问你的 Earth Engine 数据。',
      },
      {
        title: '正在与 Google 进行端到端验证…',
        description: '请在浏览器窗口中完成 Google 官方授权。凭据会直接返回本设备，全程留在你的本地沙箱内。',
      },
      {
        title: '本地算力通道已建立',
        description: '凭据只保存在本设备上。云端资产已同步，Orbiquill Studio 会让每一次探索都留在本地、保持私密。',
      },
      {
        error_title: '未能完成与 Google 的端到端验证',
        error_description: '请检查网络连接后尝试刷新。',
      },
    ],
    loginActions: {
      start: '连接 Google',
      waiting: '正在等待授权…',
      retry: '重试',
      refresh: '刷新状态',
      skip: '先逛逛',
    },
    hello: { title: '欢迎回来' },
  },
  'zh-HK': {
    next: '下一步',
    prev: '返回',
    complete: { enter: '進入工作區' },
    fileImportHint: 'Orbiquill Studio 正在初始化，就緒後即可匯入你的環境範本。',
    introLines: [
      '你好！我是 Orbiquill Studio，很高興認識你',
      '一個為地理空間研究者打造的工作台',
      '我們把雜亂的 Conda 環境拓撲變得簡單',
      '並讓你的 Google Earth Engine 算力與帳單擁有清晰可見的邊界',
      '讓你專注於探索與發現，而不是設定環境',
      '現在，讓我們開始吧',
    ],
    privacy: {
      title: '關於私隱，以及我們的約定',
      description:
        '我們知道，你的地理空間數據與算力憑證是最寶貴的研究資產之一，其機密性不容妥協。我們不會用冗長艱澀的法律條文浪費你的研究時間，也不會要你逐行細閱條款，而是把要點凝練為三項清晰而鄭重的承諾：這是對你時間的尊重，也是我們共同的技術底線。',
      commitmentsAriaLabel: '三項私隱與數據承諾',
      commitments: [
        {
          label: '承諾一',
          title: '本地優先，零中轉',
          description:
            '你的研究數據、Conda 環境、Google 憑證與運算結果預設都留在你的裝置上。Earth Engine / GCP 流量經 HTTPS 從你的電腦直達 Google，不經任何 Orbiquill Studio 中轉。我們無法遙距開啟你的研究檔案；請像備份其他本地工作一樣備份它們。',
        },
        {
          label: '承諾二',
          title: '最少接觸，流向可查',
          description:
            '我們不出售數據、不展示廣告，也不嵌入行為分析或隱蔽同步。我們不收集研究數據集或 Google 密碼，也不會自行上載當機或使用遙測。應用程式只從更新地址取得公開的版本資訊；Google 登入、安裝套件與傳送意見均從你的裝置直達相應服務商，並受其自身政策約束。',
        },
        {
          label: '承諾三',
          title: '共同維護技術秩序',
          description:
            '測試期間的使用權是個人、有限、不可轉讓的軟件使用許可，而非擁有權。請勿對軟件進行逆向工程，未經書面許可請勿分發其安裝程式，亦請勿濫用外部服務的介面與配額。品牌、介面與專有程式碼歸我們所有，開源元件沿用各自的授權。你的意見可能用於改進產品。',
        },
      ],
      agreePrefix: '我已閱讀並同意',
      privacyPolicyLabel: '私隱政策',
      agreeConjunction: '與',
      userTermsLabel: '用戶條款',
      agreeAndContinue: '我已閱讀並同意私隱政策與用戶條款',
    },
    changeMachine: {
      title: '從另一部電腦遷移過來？',
      description: '如果你已在舊電腦上匯出換機包（.oqn），可以在這裡驗證。全新開始？直接略過即可。',
      import: '匯入換機包',
      skip: '這是一部新電腦，略過',
      parsing: '正在驗證換機包…',
      parsingTitle: '正在驗證換機包',
      parsingDescription: '繼續之前，我們會檢查檔案完整性與軟件標記。',
      previewTitle: '換機包驗證通過',
      previewDescription: '換機包有效。環境安裝完成後，其中的環境、範本和 GEE 任務將隨即遷入。',
      previewSummary: '環境 {envs} · 範本 {templates} · GEE 任務 {gee}',
      reselect: '選擇其他檔案',
      failedTitle: '換機包未通過驗證',
      failedDescription: '請確認此檔案是透過 Orbiquill Studio「一鍵換機」匯出的，或選擇其他檔案。',
      emptyFile: '換機包為空',
      notReady: '換機包未通過驗證',
    },
    environment: {
      setupFailed: '環境安裝失敗，請檢查網絡後重試。',
      description: [
        {
          title: '正在準備乾淨、隔離的研究工作區',
          description: [
            '正在下載所需依賴',
            '正在安裝所需依賴',
            '正在建立本地沙盒',
            '這可能需要幾分鐘，不妨去倒杯水',
            '正在安全匯入 Google Cloud SDK 核心元件',
            '正在驗證環境設定',
          ],
        },
        { title: '一切就緒', description: [] },
      ],
    },
    login: [
      {
        title: '連接 Google Earth Engine 雲端算力',
        description: '使用你的 Google Cloud 帳戶登入，讓 Orbiquill Studio 可以存取你的 Earth Engine 數據。',
      },
      {
        title: '正在與 Google 進行端對端驗證…',
        description: '請在瀏覽器視窗中完成 Google 官方授權。憑證會直接返回本裝置，全程留在你的本地沙盒內。',
      },
      {
        title: '本地算力通道已建立',
        description: '憑證只保存在本裝置上。雲端資產已同步，Orbiquill Studio 會讓每一次探索都留在本地、保持私密。',
      },
      {
        error_title: '未能完成與 Google 的端對端驗證',
        error_description: '請檢查網絡連線後嘗試重新整理。',
      },
    ],
    loginActions: {
      start: '連接 Google',
      waiting: '正在等待授權…',
      retry: '重試',
      refresh: '重新整理狀態',
      skip: '先看看',
    },
    hello: { title: '歡迎回來' },
  },
  'es-ES': {
    next: 'Siguiente paso',
    prev: 'Atrás',
    complete: { enter: 'Entrar al espacio de trabajo' },
    fileImportHint: 'Orbiquill Studio se está iniciando. Podrás importar tu plantilla de entorno cuando esté listo.',
    introLines: [
      '¡Hola! Soy Orbiquill Studio, encantado de conocerte',
      'Un espacio de trabajo pensado para investigadores geoespaciales',
      'Simplificamos las enrevesadas topologías de entornos Conda',
      'y damos a tu cómputo y facturación de Google Earth Engine límites claros y visibles',
      'Para que te centres en explorar y descubrir, no en configurar entornos',
      'Y ahora, empecemos el viaje',
    ],
    privacy: {
      title: 'Sobre la privacidad y nuestro acuerdo',
      description:
        'Sabemos que tus datos geoespaciales y tus credenciales de cómputo están entre tus activos de investigación más valiosos: su confidencialidad no es negociable. No vamos a hacerte perder tiempo con muros de texto legal opaco ni a pedirte que descifres la letra pequeña línea a línea. En su lugar, resumimos lo esencial en tres compromisos claros y serios: un respeto por tu tiempo y la base técnica que compartimos.',
      commitmentsAriaLabel: 'Tres compromisos de privacidad y datos',
      commitments: [
        {
          label: 'Compromiso I',
          title: 'Local primero, sin intermediarios',
          description:
            'Tus datos de investigación, entornos Conda, credenciales de Google y resultados de cómputo se quedan por defecto en tu dispositivo. El tráfico de Earth Engine / GCP va de tu equipo directamente a Google por HTTPS, sin pasar por ningún servidor de Orbiquill Studio. No podemos abrir tus archivos a distancia; haz copias de seguridad como con cualquier trabajo local.',
        },
        {
          label: 'Compromiso II',
          title: 'Contacto mínimo, flujos auditables',
          description:
            'No vendemos datos, no mostramos anuncios ni integramos analítica de comportamiento o sincronización oculta. No recopilamos conjuntos de datos de investigación ni contraseñas de Google, y no enviamos por nuestra cuenta telemetría de fallos o de uso. La aplicación solo consulta información pública de versiones en su dirección de actualizaciones; el inicio de sesión en Google, la instalación de paquetes y el envío de comentarios van directamente de tu dispositivo a ese proveedor, bajo sus propias políticas.',
        },
        {
          label: 'Compromiso III',
          title: 'Cuidar juntos el orden técnico',
          description:
            'El acceso durante la beta es un permiso personal, limitado e intransferible para usar el software, no su propiedad. No lo sometas a ingeniería inversa, no redistribuyas sus instaladores sin permiso por escrito ni abuses de las interfaces y cuotas de servicios externos. La marca, la interfaz y el código propio siguen siendo nuestros; los componentes de código abierto conservan sus licencias. Tus comentarios pueden servir para mejorar el producto.',
        },
      ],
      agreePrefix: 'He leído y acepto la ',
      privacyPolicyLabel: 'privacidad',
      agreeConjunction: ' y las ',
      userTermsLabel: 'condiciones de uso',
      agreeAndContinue: 'He leído y acepto la privacidad y las condiciones de uso',
    },
    changeMachine: {
      title: '¿Vienes de otro ordenador?',
      description:
        'Si ya exportaste un paquete de migración (.oqn) en el equipo anterior, valídalo aquí. ¿Empiezas de cero? Simplemente omítelo.',
      import: 'Importar paquete de migración',
      skip: 'Es un equipo nuevo: omitir',
      parsing: 'Validando el paquete de migración…',
      parsingTitle: 'Validando el paquete de migración',
      parsingDescription: 'Comprobamos la integridad del archivo y las marcas del software antes de continuar.',
      previewTitle: 'El paquete de migración es correcto',
      previewDescription:
        'El paquete es válido. Sus entornos, plantillas y tareas GEE se traerán en cuanto el entorno esté preparado.',
      previewSummary: 'Entornos {envs} · Plantillas {templates} · Tareas GEE {gee}',
      reselect: 'Elegir otro archivo',
      failedTitle: 'El paquete de migración no ha superado la validación',
      failedDescription:
        'Comprueba que este archivo se exportó con «Migración en un clic» de Orbiquill Studio, o elige otro archivo.',
      emptyFile: 'El paquete de migración está vacío',
      notReady: 'El paquete de migración no ha superado la validación',
    },
    environment: {
      setupFailed: 'No se ha podido preparar el entorno. Comprueba la red e inténtalo de nuevo.',
      description: [
        {
          title: 'Preparando un espacio de investigación limpio y aislado',
          description: [
            'Descargando las dependencias necesarias',
            'Instalando las dependencias necesarias',
            'Construyendo el entorno aislado local',
            'Puede tardar unos minutos: aprovecha para tomar algo',
            'Importando con seguridad los componentes básicos de Google Cloud SDK',
            'Verificando la configuración del entorno',
          ],
        },
        { title: 'Todo listo', description: [] },
      ],
    },
    login: [
      {
        title: 'Conecta el cómputo en la nube de Google Earth Engine',
        description:
          'Inicia sesión con tu cuenta de Google Cloud para que Orbiquill Studio pueda acceder a tus datos de Earth Engine.',
      },
      {
        title: 'Verificando de extremo a extremo con Google…',
        description:
          'Completa la autorización oficial de Google en la ventana del navegador. Las credenciales vuelven directamente a este dispositivo, dentro de tu entorno aislado local.',
      },
      {
        title: 'Canal de cómputo local establecido',
        description:
          'Las credenciales se quedan en este dispositivo. Los recursos en la nube están sincronizados: Orbiquill Studio mantendrá cada exploración local y privada.',
      },
      {
        error_title: 'No se ha podido completar la verificación con Google',
        error_description: 'Comprueba tu conexión de red e intenta actualizar.',
      },
    ],
    loginActions: {
      start: 'Conectar Google',
      waiting: 'Esperando la autorización…',
      retry: 'Intentar de nuevo',
      refresh: 'Actualizar estado',
      skip: 'Explorar primero',
    },
    hello: { title: 'Bienvenido de nuevo' },
  },
  'fr-FR': {
    next: 'Étape suivante',
    prev: 'Retour',
    complete: { enter: 'Entrer dans l’espace de travail' },
    fileImportHint:
      'Orbiquill Studio s’initialise. Vous pourrez importer votre modèle d’environnement dès qu’il sera prêt.',
    introLines: [
      'Bonjour ! Je suis Orbiquill Studio, ravi de vous rencontrer',
      'Un espace de travail conçu pour les chercheurs en géospatial',
      'Nous simplifions les topologies d’environnements Conda embrouillées',
      'et donnons à votre calcul et à votre facturation Google Earth Engine des limites claires et visibles',
      'Pour que vous vous consacriez à l’exploration et à la découverte, pas à la configuration',
      'Et maintenant, commençons le voyage',
    ],
    privacy: {
      title: 'La confidentialité, et notre accord',
      description:
        'Nous savons que vos données géospatiales et vos identifiants de calcul comptent parmi vos actifs de recherche les plus précieux : leur confidentialité n’est pas négociable. Nous ne vous ferons pas perdre de temps avec des murs de texte juridique opaque ni ne vous demanderons de décortiquer les petites lignes. Nous résumons l’essentiel en trois engagements clairs et sérieux : par respect pour votre temps, et comme socle technique commun.',
      commitmentsAriaLabel: 'Trois engagements sur la confidentialité et les données',
      commitments: [
        {
          label: 'Engagement I',
          title: 'Local d’abord, aucun relais',
          description:
            'Vos données de recherche, environnements Conda, identifiants Google et résultats de calcul restent par défaut sur votre appareil. Le trafic Earth Engine / GCP va de votre machine directement à Google en HTTPS, sans relais Orbiquill Studio. Nous ne pouvons pas ouvrir vos fichiers à distance ; sauvegardez-les comme tout travail local.',
        },
        {
          label: 'Engagement II',
          title: 'Contact minimal, flux vérifiables',
          description:
            'Nous ne vendons aucune donnée, n’affichons aucune publicité et n’intégrons ni analyse comportementale ni synchronisation cachée. Nous ne collectons ni jeux de données de recherche ni mots de passe Google, et n’envoyons de nous-mêmes aucune télémétrie de plantage ou d’usage. L’application ne récupère que les informations publiques de version auprès de son adresse de mise à jour ; la connexion Google, l’installation de paquets et l’envoi de retours vont directement de votre appareil au fournisseur concerné, selon ses propres règles.',
        },
        {
          label: 'Engagement III',
          title: 'Entretenir ensemble l’ordre technique',
          description:
            'L’accès pendant la bêta est une autorisation personnelle, limitée et non cessible d’utiliser le logiciel, et non sa propriété. N’en faites pas de rétro-ingénierie, ne redistribuez pas ses installateurs sans autorisation écrite et n’abusez pas des interfaces et quotas des services tiers. La marque, l’interface et le code propriétaire restent les nôtres ; les composants libres gardent leurs licences. Vos retours peuvent servir à améliorer le produit.',
        },
      ],
      agreePrefix: 'J’ai lu et j’accepte la ',
      privacyPolicyLabel: 'politique de confidentialité',
      agreeConjunction: ' et les ',
      userTermsLabel: 'conditions d’utilisation',
      agreeAndContinue: 'J’ai lu et j’accepte la politique de confidentialité et les conditions d’utilisation',
    },
    changeMachine: {
      title: 'Vous venez d’un autre ordinateur ?',
      description:
        'Si vous avez déjà exporté un paquet de migration (.oqn) sur l’ancienne machine, validez-le ici. Nouveau départ ? Passez simplement.',
      import: 'Importer un paquet de migration',
      skip: 'C’est une nouvelle machine — passer',
      parsing: 'Validation du paquet de migration…',
      parsingTitle: 'Validation du paquet de migration',
      parsingDescription: 'Nous vérifions l’intégrité du fichier et les marqueurs du logiciel avant de continuer.',
      previewTitle: 'Le paquet de migration est correct',
      previewDescription:
        'Le paquet est valide. Ses environnements, modèles et tâches GEE seront repris dès que l’environnement sera prêt.',
      previewSummary: 'Environnements {envs} · Modèles {templates} · Tâches GEE {gee}',
      reselect: 'Choisir un autre fichier',
      failedTitle: 'Le paquet de migration n’a pas passé la validation',
      failedDescription:
        'Vérifiez que ce fichier a été exporté avec « Migration en un clic » d’Orbiquill Studio, ou choisissez-en un autre.',
      emptyFile: 'Le paquet de migration est vide',
      notReady: 'Le paquet de migration n’a pas passé la validation',
    },
    environment: {
      setupFailed: 'La préparation de l’environnement a échoué. Vérifiez le réseau et réessayez.',
      description: [
        {
          title: 'Préparation d’un espace de recherche propre et isolé',
          description: [
            'Téléchargement des dépendances requises',
            'Installation des dépendances requises',
            'Construction du bac à sable local',
            'Cela peut prendre quelques minutes — le temps d’un café',
            'Importation sécurisée des composants de base de Google Cloud SDK',
            'Vérification de la configuration de l’environnement',
          ],
        },
        { title: 'Tout est prêt', description: [] },
      ],
    },
    login: [
      {
        title: 'Connectez le calcul cloud de Google Earth Engine',
        description:
          'Connectez-vous avec votre compte Google Cloud pour qu’Orbiquill Studio accède à vos données Earth Engine.',
      },
      {
        title: 'Vérification de bout en bout avec Google…',
        description:
          'Terminez l’autorisation officielle de Google dans la fenêtre du navigateur. Les identifiants reviennent directement sur cet appareil, dans votre bac à sable local.',
      },
      {
        title: 'Canal de calcul local établi',
        description:
          'Les identifiants restent sur cet appareil. Les ressources cloud sont synchronisées — Orbiquill Studio gardera chaque exploration locale et privée.',
      },
      {
        error_title: 'Impossible de terminer la vérification avec Google',
        error_description: 'Vérifiez votre connexion réseau et essayez d’actualiser.',
      },
    ],
    loginActions: {
      start: 'Connecter Google',
      waiting: 'En attente de l’autorisation…',
      retry: 'Réessayer',
      refresh: 'Actualiser l’état',
      skip: 'Explorer d’abord',
    },
    hello: { title: 'Bon retour' },
  },
});

export type WelcomePack = (typeof welcomePack)['en-US'];
